// Threads through CreateThread and SetThreadPriority.
#include <windows.h>

#include "platform/thread.h"

namespace {
// Heap block that carries the routine and its argument from StartThread to the new thread.
struct ThreadStart {
  ThreadRoutine routine;  // what the thread runs
  void* argument;         // its argument
};

// Copies the block onto this thread's stack and frees it before the routine runs. The routine's
// return value becomes the thread's exit code.
DWORD WINAPI ThreadMain(LPVOID raw) {
  ThreadStart start = *static_cast<ThreadStart*>(raw);
  HeapFree(GetProcessHeap(), 0, raw);
  return start.routine(start.argument);
}
}  // namespace

// Returns nullptr if either the allocation or CreateThread fails. In the second case the block is
// freed here, because ThreadMain never runs to free it.
ThreadHandle StartThread(ThreadRoutine routine, void* argument, ThreadPriority priority) {
  auto* start = static_cast<ThreadStart*>(HeapAlloc(GetProcessHeap(), 0, sizeof(ThreadStart)));
  if (start == nullptr) return nullptr;
  start->routine = routine;
  start->argument = argument;
  DWORD id = 0;
  HANDLE thread = CreateThread(nullptr, 0, ThreadMain, start, 0, &id);
  if (thread == nullptr) {
    HeapFree(GetProcessHeap(), 0, start);
    return nullptr;
  }
  // Lowest and BelowNormal map to their Win32 levels, and any other value maps to normal.
  const int level = priority == ThreadPriority::Lowest        ? THREAD_PRIORITY_LOWEST
                    : priority == ThreadPriority::BelowNormal ? THREAD_PRIORITY_BELOW_NORMAL
                                                              : THREAD_PRIORITY_NORMAL;
  SetThreadPriority(thread, level);
  return thread;
}

void SleepMilliseconds(uint32_t milliseconds) { Sleep(milliseconds); }
