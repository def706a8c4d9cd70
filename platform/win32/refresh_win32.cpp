// MSG_REFRESH is a posted window message on Win32.
#include <windows.h>

#include "platform/refresh.h"

void PostRefresh(WindowHandle window, int32_t value) {
  if (window != nullptr) PostMessageA(static_cast<HWND>(window), WM_USER + 1, 0, static_cast<LPARAM>(value));
}
