// The licence page: shows the licence text resource; Accept starts the install,
// Abort Install or closing ends the program. Its procedure takes no lock.
#include <memory>
#include <new>

#include "frontend/page_controller.h"
#include "frontend/page_controls.h"
#include "platform/dialog.h"
#include "platform/resources.h"

void LicensePageEnter(InstallerState* state) {
  WindowHandle page = state->page_window;
  if (!HasControl(page, CONTROL_LICENSE_TEXT)) return;
  int32_t size = 0;
  const char* bytes = LoadTextResource(state->instance, RESOURCE_LICENSE_TEXT, "TEXT", &size);
  if (bytes == nullptr || size < 0) return;
  std::unique_ptr<char[]> text(new (std::nothrow) char[static_cast<size_t>(size) + 1]);
  if (!text) return;
  // The resource is not terminated: copy up to its first zero byte or its end.
  int32_t length = 0;
  while (length < size && bytes[length] != '\0') {
    text[length] = bytes[length];
    ++length;
  }
  text[length] = '\0';
  SetControlText(page, CONTROL_LICENSE_TEXT, text.get());
}

intptr_t PAGE_CALLBACK LicensePageProc(WindowHandle page, uint32_t message, uintptr_t wparam, intptr_t /*lparam*/) {
  auto* state = static_cast<InstallerState*>(PageData(page));
  if (state == nullptr) return 0;
  if (message == PAGE_MSG_CLOSE) {
    EndMessageLoop(0);
  } else if (message == PAGE_MSG_COMMAND) {
    const int32_t control = CommandControlId(wparam);
    if (control == CONTROL_ABORT) EndMessageLoop(0);
    if (control == CONTROL_ACCEPT) SetPage(state, PAGE_PROGRESS);
  }
  return 0;
}
