// The progress page: starts the install worker and from then on only mirrors the
// record, switching to the finish page at the first refresh that finds the worker
// done (or the user's Abort). Status text is rewritten only when it changes.
#include "frontend/progress_page.h"

#include <cstring>

#include "frontend/page_controller.h"
#include "frontend/page_controls.h"
#include "frontend/page_services.h"
#include "platform/dialog.h"
#include "platform/refresh.h"
#include "workers/extraction_callbacks.h"

namespace {

void PressAbort(InstallerState* state, WindowHandle page) {
  state->abort_requested = 1;
  state->phase = PHASE_DONE;
  EnableControl(page, CONTROL_ABORT, false);
}

void Command(InstallerState* state, WindowHandle page, int32_t control) {
  if (control == CONTROL_ABORT) PressAbort(state, page);
}

void Refresh(InstallerState* state, WindowHandle page, int32_t value) {
  PostProgressPosition(page, CONTROL_PROGRESS_BAR, ProgressBarPosition(state, value));
  ComposeProgressStatus(state);
  if (std::strcmp(state->scratch_text, state->shown_status) != 0) {
    CopyString(state->shown_status, TEXT_CAPACITY, state->scratch_text);
    SetControlText(page, CONTROL_STATUS, state->shown_status);
  }
  if (state->phase == PHASE_DONE) SetPage(state, PAGE_FINISH);  // destroys this page
}

}  // namespace

int32_t TruncateToInt32(double value) {
  if (value >= 2147483647.0) return INT32_MAX;
  if (value <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(value);
}

int32_t ExtractionPercent(const InstallerState* state) {
  // An archive of no bytes has nothing to divide by; such an install is all done.
  if (state->archive_size <= 0) return 0;
  const double share = static_cast<double>(state->archive_bytes_read) / static_cast<double>(state->archive_size);
  return TruncateToInt32(share * 100.0);
}

int32_t ProgressBarPosition(const InstallerState* state, int32_t value) {
  if (state->archive_size <= 0) return 0;
  return TruncateToInt32(static_cast<double>(value) * PROGRESS_RANGE / static_cast<double>(state->archive_size));
}

void ComposeProgressStatus(InstallerState* state) {
  char* text = state->scratch_text;
  switch (state->phase) {
    case PHASE_EXTRACT:
      FormatString(text, TEXT_CAPACITY, PROGRESS_EXTRACT_FORMAT, state->current_entry, ExtractionPercent(state));
      break;
    case PHASE_SHORTCUTS: CopyString(text, TEXT_CAPACITY, PROGRESS_SHORTCUTS_TEXT); break;
    case PHASE_ONLINE_CHECK: CopyString(text, TEXT_CAPACITY, PROGRESS_ONLINE_CHECK_TEXT); break;
    case PHASE_CLEANUP: CopyString(text, TEXT_CAPACITY, PROGRESS_CLEANUP_TEXT); break;
    case PHASE_DONE:
      CopyString(text, TEXT_CAPACITY, state->error_text[0] != '\0' ? PROGRESS_FAILED_TEXT : PROGRESS_COMPLETE_TEXT);
      break;
    default: text[0] = '\0'; break;
  }
}

void ProgressPageEnter(InstallerState* state) {
  const PageServices& services = Services();
  state->worker_thread = services.start_thread(services.install_worker, state, ThreadPriority::BelowNormal);
  if (state->worker_thread == nullptr) {
    // No worker will ever report: end the install at once so the finish page says so.
    AddError(state, nullptr, "Unable to start the installation.");
    state->phase = PHASE_DONE;
  }
  PostProgressRange(state->page_window, CONTROL_PROGRESS_BAR, 0, PROGRESS_RANGE);
  PostRefresh(state->page_window, 0);
}

intptr_t PAGE_CALLBACK ProgressPageProc(WindowHandle page, uint32_t message, uintptr_t wparam, intptr_t lparam) {
  static constexpr RefreshingPage HANDLERS{Command, Refresh};
  return RunRefreshingPage(HANDLERS, page, message, wparam, lparam);
}
