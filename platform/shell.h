// Message boxes and opening a file or address through the shell. Win32 shows and
// opens for real; POSIX records each request (tests read them back) and prints
// message boxes to standard error, since there is nothing to show them on.
#pragma once

#include <cstdint>

#include "platform/handles.h"

// Message box flags, with the values Win32 gives them.
constexpr uint32_t BOX_OK = 0x00000000;
constexpr uint32_t BOX_ICON_ERROR = 0x00000010;
constexpr uint32_t BOX_ICON_WARNING = 0x00000030;
constexpr uint32_t BOX_ICON_INFORMATION = 0x00000040;

// MessageBoxA(owner, text, caption, flags): the id of the button pressed (1 = OK).
int ShowMessageBox(WindowHandle owner, const char* text, const char* caption, uint32_t flags);

// ShellExecuteA(GetDesktopWindow(), "open", target, no parameters, no directory,
// SW_SHOW). The outcome is not reported: callers do not examine it.
void ShellOpen(const char* target);

#if !defined(_WIN32)
enum class ShellEventKind { MessageBox, Open };

constexpr int32_t SHELL_EVENT_TEXT_CAPACITY = 1024;
constexpr int32_t SHELL_EVENT_CAPACITY = 256;  // later requests are printed but not kept

struct ShellEvent {
  ShellEventKind kind;                     // what was asked for
  char text[SHELL_EVENT_TEXT_CAPACITY];    // box text, or the target opened
  char caption[SHELL_EVENT_TEXT_CAPACITY]; // box caption; empty for an open
  uint32_t flags;                          // box flags; 0 for an open
};

// Requests recorded since the last ClearShellEvents, oldest first.
int32_t ShellEventCount();
// Copies event index into *event; false when there is no such event.
bool GetShellEvent(int32_t index, ShellEvent* event);
void ClearShellEvents();
#endif
