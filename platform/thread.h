// Worker threads that are started and never joined, and a plain sleep.
#pragma once

#include <cstdint>

#include "platform/handles.h"

enum class ThreadPriority { Normal, BelowNormal, Lowest };

using ThreadRoutine = uint32_t (*)(void* argument);

// Starts routine(argument) at once with the given priority; null on failure.
// The thread is detached: nothing ever waits for it.
ThreadHandle StartThread(ThreadRoutine routine, void* argument, ThreadPriority priority);

void SleepMilliseconds(uint32_t milliseconds);
