// Lock wrappers, the three bounded string operations of the state record and the
// path steps the directory walks share.
#include "frontend/state.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>

// ---- lock ----

void LockState(InstallerState* state) {
  if (state != nullptr) TakeLock(&state->lock);
}

void UnlockState(InstallerState* state) {
  if (state != nullptr) ReleaseLock(&state->lock);
}

// ---- bounded strings ----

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

// ---- paths ----

bool SameIgnoringCase(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return false;
  }
  return *a == *b;
}

int32_t EndWithSeparator(char* path) {
  size_t length = std::strlen(path);
  const bool has_separator = length > 0 && path[length - 1] == '\\';
  if (length + (has_separator ? 0 : 1) + 1 > static_cast<size_t>(TEXT_CAPACITY - 1)) return 0;
  if (!has_separator) path[length++] = '\\';
  path[length] = '\0';
  return static_cast<int32_t>(length);
}

bool PutEntryName(char* path, int32_t tail, const char* name) {
  const size_t name_length = std::strlen(name);
  if (static_cast<size_t>(tail) + name_length > static_cast<size_t>(TEXT_CAPACITY - 1)) return false;
  std::memcpy(path + tail, name, name_length + 1);
  return true;
}
