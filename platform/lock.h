// A recursive lock kept inline in plain records: a critical section on Win32,
// a recursive pthread mutex on POSIX. The storage is opaque to the logic.
#pragma once

struct RecursiveLock {
  alignas(8) unsigned char storage[64];  // the system lock object lives here
};

void InitLock(RecursiveLock* lock);
void TakeLock(RecursiveLock* lock);
void ReleaseLock(RecursiveLock* lock);
