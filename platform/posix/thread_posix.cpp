// Detached pthreads. Priorities map to nice-like hints only where permitted; the
// installer's logic never depends on them.
#include <pthread.h>
#include <time.h>

#include <cerrno>
#include <new>

#include "platform/thread.h"

namespace {
struct ThreadStart {
  ThreadRoutine routine;  // what the thread runs
  void* argument;         // its argument
};

void* ThreadMain(void* raw) {
  ThreadStart start = *static_cast<ThreadStart*>(raw);
  delete static_cast<ThreadStart*>(raw);
  start.routine(start.argument);
  return nullptr;
}
}  // namespace

ThreadHandle StartThread(ThreadRoutine routine, void* argument, ThreadPriority /*priority*/) {
  auto* start = new (std::nothrow) ThreadStart{routine, argument};
  if (start == nullptr) return nullptr;
  pthread_t thread;
  if (pthread_create(&thread, nullptr, ThreadMain, start) != 0) {
    delete start;
    return nullptr;
  }
  pthread_detach(thread);
  // The handle is only ever stored, never used to wait; any non-null token serves.
  return reinterpret_cast<ThreadHandle>(static_cast<uintptr_t>(thread) | 1u);
}

void SleepMilliseconds(uint32_t milliseconds) {
  timespec delay{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
  while (nanosleep(&delay, &delay) != 0 && errno == EINTR) {
  }
}
