// Recursive lock on a Win32 critical section.
#include <windows.h>

#include <new>

#include "platform/lock.h"

// The caller's storage must be able to hold a CRITICAL_SECTION.
static_assert(sizeof(CRITICAL_SECTION) <= sizeof(RecursiveLock::storage), "lock storage too small");

static CRITICAL_SECTION* SectionOf(RecursiveLock* lock) {
  return std::launder(reinterpret_cast<CRITICAL_SECTION*>(lock->storage));
}

// Placement new constructs the section inside the caller's storage before it is initialised; every
// TakeLock, which the same thread may repeat, needs its own ReleaseLock.
void InitLock(RecursiveLock* lock) { InitializeCriticalSection(new (lock->storage) CRITICAL_SECTION); }

void TakeLock(RecursiveLock* lock) { EnterCriticalSection(SectionOf(lock)); }

void ReleaseLock(RecursiveLock* lock) { LeaveCriticalSection(SectionOf(lock)); }
