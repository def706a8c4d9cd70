// The page controller: the one way pages change, the page table, and the entry
// function's portable part (record set-up, first page, message loop).
#pragma once

#include <cstdint>

#include "frontend/state.h"
#include "platform/dialog.h"

// Replaces the page on screen by page id: destroys the old dialog, creates the
// new one at the old one's place and runs its enter step, all under the lock.
// The same id does nothing; a failure shows a box and ends the message loop.
void SetPage(InstallerState* state, int32_t page_id);

// Runs the installer on the given module: creates the record, shows the welcome
// page and runs the message loop until a page ends it. Always returns 0.
int32_t RunInstaller(ModuleHandle instance);

// Each page's leave step; it does nothing for all four pages.
void PageLeave(InstallerState* state);

// The four pages' procedures and enter steps.
intptr_t PAGE_CALLBACK WelcomePageProc(WindowHandle page, uint32_t message, uintptr_t wparam, intptr_t lparam);
intptr_t PAGE_CALLBACK ProgressPageProc(WindowHandle page, uint32_t message, uintptr_t wparam, intptr_t lparam);
intptr_t PAGE_CALLBACK FinishPageProc(WindowHandle page, uint32_t message, uintptr_t wparam, intptr_t lparam);
intptr_t PAGE_CALLBACK LicensePageProc(WindowHandle page, uint32_t message, uintptr_t wparam, intptr_t lparam);
void WelcomePageEnter(InstallerState* state);
void ProgressPageEnter(InstallerState* state);
void FinishPageEnter(InstallerState* state);
void LicensePageEnter(InstallerState* state);

// What a page that mirrors the record does with the messages of its procedure.
struct RefreshingPage {
  void (*command)(InstallerState* state, WindowHandle page, int32_t control);  // a control's WM_COMMAND
  void (*refresh)(InstallerState* state, WindowHandle page, int32_t value);    // MSG_REFRESH and its value
};
// The dialog procedure of the welcome and progress pages, holding the lock for the
// whole message: close ends the message loop with 0, commands (from any control)
// and refreshes go to the page. Nonzero for those three messages, else 0.
intptr_t RunRefreshingPage(const RefreshingPage& handlers, WindowHandle page, uint32_t message, uintptr_t wparam,
                           intptr_t lparam);

// The control id a WM_COMMAND carries in the low 16 bits of wparam.
inline int32_t CommandControlId(uintptr_t wparam) { return static_cast<int32_t>(wparam & 0xFFFFu); }
