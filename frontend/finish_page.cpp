// The finish page: one outcome text chosen once on entering, the readme box, the
// web site and update buttons. Its procedure takes no lock.
#include "frontend/finish_page.h"

#include "frontend/build_settings.h"
#include "frontend/page_controller.h"
#include "frontend/page_controls.h"
#include "frontend/page_services.h"
#include "platform/dialog.h"

FinishOutcome ChooseFinishOutcome(const InstallerState* state, char* text, int32_t cap) {
  // Checked first, so a recorded error outranks an abort and any update status: an install that
  // was aborted after an error shows the error report.
  if (state->error_text[0] != '\0') {
    CopyString(text, cap, state->error_text);
    return FINISH_ERRORS;
  }
  if (state->abort_requested) {
    CopyString(text, cap, FINISH_ABORTED_TEXT);
    return FINISH_ABORTED;
  }
  if (state->update_status == UPDATE_CURRENT) {
    // For a host of localhost the text ends in "or visit localhost."
    FormatString(text, cap, "%s%s.", FINISH_CURRENT_TEXT, Settings().website_host);
    return FINISH_CURRENT;
  }
  if (state->update_status == UPDATE_REQUIRED) {
    CopyString(text, cap, FINISH_REQUIRED_TEXT);
    return FINISH_REQUIRED;
  }
  // UPDATE_UNCHECKED, and any value the online check never gives: recommend a check.
  CopyString(text, cap, FINISH_UNCHECKED_TEXT);
  return FINISH_UNCHECKED;
}

void FinishPageEnter(InstallerState* state) {
  WindowHandle page = state->page_window;
  char text[ERROR_CAPACITY];
  const FinishOutcome outcome = ChooseFinishOutcome(state, text, ERROR_CAPACITY);
  SetControlText(page, CONTROL_OUTCOME, text);
  // The errors and aborted outcomes must clear the check, not only hide the box, because the close
  // and Finish handler reads the check state to decide whether to open the readme.
  if (OffersReadme(outcome)) {
    CheckControl(page, CONTROL_OPEN_README, true);
  } else {
    CheckControl(page, CONTROL_OPEN_README, false);
    ShowControl(page, CONTROL_OPEN_README, false);
  }
}

intptr_t PAGE_CALLBACK FinishPageProc(WindowHandle page, uint32_t message, uintptr_t wparam, intptr_t /*lparam*/) {
  // Null for messages that arrive before SetPage attaches the record after creating the dialog;
  // they are ignored.
  auto* state = static_cast<InstallerState*>(PageData(page));
  if (state == nullptr) return 0;
  // Non-command messages get 0, which matches no control id, so they fall through to return 0.
  const int32_t control = message == PAGE_MSG_COMMAND ? CommandControlId(wparam) : 0;
  if (message == PAGE_MSG_CLOSE || control == CONTROL_FINISH) {
    if (IsControlChecked(page, CONTROL_OPEN_README)) {
      char target[TEXT_CAPACITY];
      FormatString(target, TEXT_CAPACITY, README_LOCATION_FORMAT, state->game_dir);
      ShellOpenTarget(target);
    }
    EndMessageLoop(0);
  } else if (control == CONTROL_WEBSITE) {
    ShellOpenTarget(Settings().website_url);
  } else if (control == CONTROL_CHECK_UPDATES) {
    Services().download_updater(state);
  }
  return 0;
}
