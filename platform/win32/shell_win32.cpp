// Message boxes and shell open, straight through to user32 and shell32.
#include <windows.h>
#include <shellapi.h>

#include "platform/shell.h"

int ShowMessageBox(WindowHandle owner, const char* text, const char* caption, uint32_t flags) {
  return MessageBoxA(static_cast<HWND>(owner), text, caption, flags);
}

void ShellOpen(const char* target) { ShellExecuteA(GetDesktopWindow(), "open", target, nullptr, nullptr, SW_SHOW); }
