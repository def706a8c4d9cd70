// The welcome page: starts the archive check and the directory search, shows their
// progress, takes the directory and the three options, and moves on to the licence.
// The procedure holds the lock for each whole message, modal dialogs included.
#include "frontend/welcome_page.h"

#include <cstring>

#include "frontend/build_settings.h"
#include "frontend/page_controller.h"
#include "frontend/page_controls.h"
#include "frontend/page_services.h"
#include "frontend/progress_page.h"
#include "platform/files.h"
#include "platform/refresh.h"

namespace {

constexpr const char* BROWSE_TITLE = "Select Quake 3 executable";
constexpr int32_t INSTALL_TEXT_LIMIT = 1023;  // at most 1022 characters are read on Install

// ASCII letter case only, as the C runtime's _stricmp compares in the "C" locale.
int CompareIgnoringCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    int ca = static_cast<unsigned char>(*a);
    int cb = static_cast<unsigned char>(*b);
    if (ca >= 'A' && ca <= 'Z') ca += 'a' - 'A';
    if (cb >= 'A' && cb <= 'Z') cb += 'a' - 'A';
    if (ca != cb || ca == 0) return ca - cb;
  }
}

// A typed directory passes when it names an existing directory or file.
bool DirectoryTextPasses(const char* text) {
  if (text[0] == '\0') return false;
  uint32_t mode = 0;
  if (StatPath(text, &mode) != 0) return false;
  return (mode & (STAT_DIRECTORY | STAT_REGULAR)) != 0;
}

void PressInstall(InstallerState* state, WindowHandle page) {
  state->update_status = IsControlChecked(page, CONTROL_CHECK_ONLINE) ? 1 : 0;
  state->desktop_shortcuts = IsControlChecked(page, CONTROL_DESKTOP_SHORTCUTS) ? 1 : 0;
  state->menu_shortcuts = IsControlChecked(page, CONTROL_MENU_SHORTCUTS) ? 1 : 0;

  char text[TEXT_CAPACITY];
  GetControlText(page, CONTROL_GAME_DIR, text, INSTALL_TEXT_LIMIT);
  if (DirectoryTextPasses(text)) {
    if (CompareIgnoringCase(text, state->game_dir) != 0) CopyString(state->game_dir, TEXT_CAPACITY, text);
    SetPage(state, PAGE_LICENSE);  // destroys this page: nothing may touch it afterwards
    return;
  }
  ShowPageMessageBox(page, state->game_dir[0] != '\0' ? WELCOME_INVALID_DIRECTORY : WELCOME_MISSING_DIRECTORY,
                     WELCOME_BOX_TITLE, MESSAGE_BOX_STOP_SYSTEM_MODAL);
}

void DirectoryBoxChanged(InstallerState* state, WindowHandle page) {
  GetControlText(page, CONTROL_GAME_DIR, state->game_dir, TEXT_CAPACITY);
  state->game_dir[TEXT_CAPACITY - 1] = '\0';
  RunEnablingStep(state, page);
}

void PressBrowse(InstallerState* state, WindowHandle page) {
  const OpenFileRequest request{page, state->instance, "Executables", "*.exe", state->game_dir, BROWSE_TITLE};
  char path[TEXT_CAPACITY];
  int32_t file_name_offset = 0;
  if (!ChooseOpenFile(request, path, TEXT_CAPACITY, &file_name_offset)) return;
  // The separator before the file name ends the text: the folder remains, without
  // a trailing separator ("E:" for a file in the root of E:).
  if (file_name_offset > 0 && file_name_offset < TEXT_CAPACITY) path[file_name_offset - 1] = '\0';
  SetControlText(page, CONTROL_GAME_DIR, path);
  CopyString(state->game_dir, TEXT_CAPACITY, path);
  RunEnablingStep(state, page);
}

void Refresh(InstallerState* state, WindowHandle page, int32_t value) {
  PostProgressPosition(page, CONTROL_PROGRESS_BAR, WelcomeBarPosition(state, value));
  if (ComposeWelcomeStatus(state)) {
    char box[2];
    GetControlText(page, CONTROL_GAME_DIR, box, sizeof box);
    // Re-enters this procedure with the box's change notification.
    if (box[0] == '\0') SetControlText(page, CONTROL_GAME_DIR, state->game_dir);
  }
  if (std::strcmp(state->scratch_text, state->shown_status) != 0) {
    CopyString(state->shown_status, TEXT_CAPACITY, state->scratch_text);
    SetControlText(page, CONTROL_STATUS, state->shown_status);
  }
  RunEnablingStep(state, page);
}

void Command(InstallerState* state, WindowHandle page, int32_t control) {
  switch (control) {
    case CONTROL_INSTALL: PressInstall(state, page); break;
    case CONTROL_GAME_DIR: DirectoryBoxChanged(state, page); break;
    case CONTROL_BROWSE: PressBrowse(state, page); break;
    default: break;
  }
}

}  // namespace

int32_t WelcomeBarPosition(const InstallerState* state, int32_t value) {
  if (state->integrity_done) return PROGRESS_RANGE;
  if (state->archive_size == 0) return 0;
  return TruncateToInt32(static_cast<double>(value) * PROGRESS_RANGE / static_cast<double>(state->archive_size));
}

bool ComposeWelcomeStatus(InstallerState* state) {
  char* text = state->scratch_text;
  text[0] = '\0';
  if (!state->integrity_done) {
    AppendString(text, TEXT_CAPACITY, WELCOME_CHECKING_CLAUSE);
  } else if (!state->archive_ok) {
    AppendString(text, TEXT_CAPACITY, WELCOME_CORRUPT_CLAUSE);
    AppendString(text, TEXT_CAPACITY, Settings().website_host);
  }
  bool fill_directory_box = false;
  if (!state->search_done && state->game_dir[0] == '\0') {
    if (text[0] != '\0') AppendString(text, TEXT_CAPACITY, ", ");
    AppendString(text, TEXT_CAPACITY, WELCOME_LOOKING_CLAUSE);
  } else if (state->game_dir[0] != '\0') {
    fill_directory_box = true;
  }
  if (text[0] != '\0') AppendString(text, TEXT_CAPACITY, ".");
  return fill_directory_box;
}

void RunEnablingStep(InstallerState* state, WindowHandle page) {
  const bool enable = state->integrity_done && state->archive_ok && state->game_dir[0] != '\0';
  const bool was_disabled = EnableControl(page, CONTROL_INSTALL, enable);
  if (was_disabled && FocusedControl(page) != CONTROL_GAME_DIR) FocusControl(page, CONTROL_INSTALL);
}

void WelcomePageEnter(InstallerState* state) {
  const PageServices& services = Services();
  WindowHandle page = state->page_window;

  const bool located = services.locate_archive(state) == nullptr;
  if (!located) state->integrity_done = 1;
  services.read_registered_game_dir(state);

  const bool rejected = (located && state->game_dir[0] == '\0') || !services.is_game_directory(state);
  if (rejected) {
    state->game_dir[0] = '\0';
    state->search_thread = services.start_thread(services.search_thread, state, ThreadPriority::Lowest);
    // Without the search the page would say it is looking for good.
    if (state->search_thread == nullptr) state->search_done = 1;
  } else {
    SetControlText(page, CONTROL_GAME_DIR, state->game_dir);
  }

  PostProgressRange(page, CONTROL_PROGRESS_BAR, 0, PROGRESS_RANGE);

  if (located) {
    state->worker_thread = services.start_thread(services.integrity_thread, state, ThreadPriority::BelowNormal);
    // Without the check the archive cannot be trusted; the page then says corrupt.
    if (state->worker_thread == nullptr) state->integrity_done = 1;
  }

  CheckControl(page, CONTROL_CHECK_ONLINE, true);
  state->update_status = 1;
  CheckControl(page, CONTROL_DESKTOP_SHORTCUTS, true);
  state->desktop_shortcuts = 1;
  CheckControl(page, CONTROL_MENU_SHORTCUTS, true);
  state->menu_shortcuts = 1;

  PostRefresh(state->page_window, 0);
}

intptr_t PAGE_CALLBACK WelcomePageProc(WindowHandle page, uint32_t message, uintptr_t wparam, intptr_t lparam) {
  static constexpr RefreshingPage HANDLERS{Command, Refresh};
  return RunRefreshingPage(HANDLERS, page, message, wparam, lparam);
}
