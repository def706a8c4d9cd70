// Lock wrappers and the three bounded string operations of the state record.
#include "frontend/state.h"

#include <cstdarg>
#include <cstdio>

void LockState(InstallerState* state) {
  if (state != nullptr) TakeLock(&state->lock);
}

void UnlockState(InstallerState* state) {
  if (state != nullptr) ReleaseLock(&state->lock);
}

int32_t CopyString(char* dst, int32_t cap, const char* src) {
  if (cap <= 0) return 0;
  for (int32_t i = 0; i < cap; ++i) {
    dst[i] = src[i];
    if (src[i] == '\0') return i;
  }
  dst[cap - 1] = '\0';
  return cap;
}

void AppendString(char* dst, int32_t cap, const char* src) {
  if (cap <= 0) return;
  int32_t end = 0;
  while (end < cap - 1 && dst[end] != '\0') ++end;
  while (end < cap - 1 && *src != '\0') dst[end++] = *src++;
  dst[end] = '\0';
  dst[cap - 1] = '\0';
}

int32_t FormatString(char* dst, int32_t cap, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  char probe = '\0';
  // C99 vsnprintf stores at most cap-1 characters plus the terminator and returns
  // the full length: the same text _vsnprintf leaves after dst[cap-1] is zeroed.
  const int length = cap > 0 ? std::vsnprintf(dst, static_cast<size_t>(cap), fmt, args)
                             : std::vsnprintf(&probe, 0, fmt, args);
  va_end(args);
  if (cap <= 0) return length == 0 ? 0 : -1;
  dst[cap - 1] = '\0';
  if (length < 0) return -1;
  return length <= cap ? length : -1;
}
