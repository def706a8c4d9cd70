// Recursive lock on a recursive pthread mutex.
#include <pthread.h>

#include <new>

#include "platform/lock.h"

// Checked at compile time, so placement new in InitLock cannot overrun the caller's storage.
static_assert(sizeof(pthread_mutex_t) <= sizeof(RecursiveLock::storage), "lock storage too small");

static pthread_mutex_t* MutexOf(RecursiveLock* lock) {
  // The launder is needed because the mutex object was created inside raw byte storage by
  // placement new.
  return std::launder(reinterpret_cast<pthread_mutex_t*>(lock->storage));
}

// This must run before TakeLock or ReleaseLock. Because the mutex is recursive, the owning thread
// may take it again and must release it once per take.
void InitLock(RecursiveLock* lock) {
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(new (lock->storage) pthread_mutex_t, &attributes);
  pthread_mutexattr_destroy(&attributes);
}

void TakeLock(RecursiveLock* lock) { pthread_mutex_lock(MutexOf(lock)); }

void ReleaseLock(RecursiveLock* lock) { pthread_mutex_unlock(MutexOf(lock)); }
