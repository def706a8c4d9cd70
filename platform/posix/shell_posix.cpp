// Shell requests recorded in memory (bounded) and printed to standard error.
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/shell.h"

namespace {

// Events are never rotated: once full, the oldest are kept and newer ones are dropped.
struct ShellLog {
  std::mutex guard;                // serialises the requests of all threads
  std::vector<ShellEvent> events;  // at most SHELL_EVENT_CAPACITY, oldest first
};

ShellLog& Log() {
  static ShellLog log;
  return log;
}

// Bounded copy that always terminates; the platform layer stands below the record's helpers.
void CopyBounded(char* dst, size_t cap, const char* src) {
  // cap must be at least 1. Longer text is cut, so 2000 characters are stored as 1023 plus a
  // terminator.
  size_t n = std::strlen(src);
  if (n > cap - 1) n = cap - 1;
  std::memcpy(dst, src, n);
  dst[n] = '\0';
}

void Record(ShellEventKind kind, const char* text, const char* caption, uint32_t flags) {
  ShellLog& log = Log();
  std::lock_guard<std::mutex> held(log.guard);
  // At SHELL_EVENT_CAPACITY (256) events, nothing more is stored, but ShowMessageBox still prints.
  if (static_cast<int32_t>(log.events.size()) >= SHELL_EVENT_CAPACITY) return;
  ShellEvent event{};
  event.kind = kind;
  // A null text or caption is stored as an empty string.
  CopyBounded(event.text, sizeof(event.text), text != nullptr ? text : "");
  CopyBounded(event.caption, sizeof(event.caption), caption != nullptr ? caption : "");
  event.flags = flags;
  log.events.push_back(event);
}

}  // namespace

int ShowMessageBox(WindowHandle /*owner*/, const char* text, const char* caption, uint32_t flags) {
  Record(ShellEventKind::MessageBox, text, caption, flags);
  std::fprintf(stderr, "[%s] %s\n", caption != nullptr ? caption : "", text != nullptr ? text : "");
  // Always reports button 1, as if OK were pressed.
  return 1;
}

// An open is stored with an empty caption and zero flags.
void ShellOpen(const char* target) { Record(ShellEventKind::Open, target, "", 0); }

int32_t ShellEventCount() {
  ShellLog& log = Log();
  std::lock_guard<std::mutex> held(log.guard);
  return static_cast<int32_t>(log.events.size());
}

bool GetShellEvent(int32_t index, ShellEvent* event) {
  ShellLog& log = Log();
  std::lock_guard<std::mutex> held(log.guard);
  if (index < 0 || index >= static_cast<int32_t>(log.events.size())) return false;
  *event = log.events[static_cast<size_t>(index)];
  return true;
}

void ClearShellEvents() {
  ShellLog& log = Log();
  std::lock_guard<std::mutex> held(log.guard);
  // Clearing makes room to record new events again.
  log.events.clear();
}
