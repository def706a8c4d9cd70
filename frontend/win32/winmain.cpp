// The Windows entry point of the installer: it only hands the module over to the
// portable entry function. Kept apart so no library carries a WinMain.
#include <windows.h>

#include "frontend/page_controller.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE /*previous*/, LPSTR /*command_line*/, int /*show*/) {
  return RunInstaller(instance);
}
