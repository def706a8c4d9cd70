// The pages on real Win32 dialogs made from the compiled templates this test
// program carries: the record attached to the window, the directory box's change
// notification re-entering the page, the enabling step and focus, the licence text
// from the resource section, and the page switch keeping the window's place.
#if defined(_WIN32)
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <string>

#include "frontend/page_controller.h"
#include "frontend/page_controls.h"
#include "frontend/page_services.h"
#include "frontend/state.h"
#include "platform/refresh.h"
#include "tests/support/test_support.h"

namespace {

int g_threads_started = 0;  // thread starts the pages asked for

const char* ArchiveFound(InstallerState*) { return nullptr; }
void RegistryHolds(InstallerState* state) { CopyString(state->game_dir, TEXT_CAPACITY, "C:\\Games\\Quake3"); }
bool GameIsThere(InstallerState*) { return true; }
uint32_t NoWork(void*) { return 0; }
void NoDownload(InstallerState*) {}
ThreadHandle CountThread(ThreadRoutine, void*, ThreadPriority) {
  ++g_threads_started;
  static int token;
  return &token;
}

std::string ControlText(HWND page, int id) {
  char buffer[9000];
  GetDlgItemTextA(page, id, buffer, sizeof buffer);
  return buffer;
}

// Runs the messages already queued (posted refreshes, progress bar updates).
void PumpQueued(HWND page) {
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (!IsDialogMessageA(page, &message)) {
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
  }
}

class Win32PagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without a display (wine started with no X server) no window can be made;
    // these tests then have nothing to look at.
    HWND probe = CreateWindowA("STATIC", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    if (probe == nullptr) GTEST_SKIP() << "no windows can be created here (no display)";
    DestroyWindow(probe);
    g_threads_started = 0;
    Services() = PageServices{ArchiveFound, RegistryHolds, GameIsThere, NoWork, NoWork, NoWork, NoDownload, CountThread};
    state_ = MakeState();
    state_->instance = GetModuleHandleA(nullptr);
    InitPageControls();
  }
  void TearDown() override {
    if (!state_) return;
    if (state_->page_window != nullptr) DestroyWindow(static_cast<HWND>(state_->page_window));
    Services() = DefaultServices();
  }
  HWND Page() const { return static_cast<HWND>(state_->page_window); }
  std::unique_ptr<InstallerState> state_;  // the record under test
};

TEST_F(Win32PagesTest, WelcomeFillsFromTheRecordAndEnablesInstall) {
  SetPage(state_.get(), PAGE_WELCOME);
  ASSERT_NE(Page(), nullptr) << "dialog creation failed: " << GetLastError();
  char title[128];
  GetWindowTextA(Page(), title, sizeof title);
  EXPECT_STREQ(title, "Zelnar Installer - Beta 1H Update");
  EXPECT_EQ(ControlText(Page(), CONTROL_GAME_DIR), "C:\\Games\\Quake3");
  EXPECT_EQ(IsDlgButtonChecked(Page(), CONTROL_CHECK_ONLINE), BST_CHECKED);
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(Page(), CONTROL_INSTALL)));
  EXPECT_EQ(g_threads_started, 1);  // the integrity check; the registry named the game

  PumpQueued(Page());
  EXPECT_EQ(ControlText(Page(), CONTROL_STATUS), "Checking archive integrity....");

  LockState(state_.get());
  state_->integrity_done = 1;
  state_->archive_ok = 1;
  UnlockState(state_.get());
  PostRefresh(state_->page_window, 0);
  PumpQueued(Page());
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(Page(), CONTROL_INSTALL)));
  EXPECT_EQ(SendDlgItemMessageA(Page(), CONTROL_PROGRESS_BAR, PBM_GETPOS, 0, 0), PROGRESS_RANGE);

  // Typing into the box reaches game_dir through the box's change notification.
  SetDlgItemTextA(Page(), CONTROL_GAME_DIR, "");
  EXPECT_STREQ(state_->game_dir, "");
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(Page(), CONTROL_INSTALL)));
  SetDlgItemTextA(Page(), CONTROL_GAME_DIR, "D:\\Q3");
  EXPECT_STREQ(state_->game_dir, "D:\\Q3");
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(Page(), CONTROL_INSTALL)));
}

TEST_F(Win32PagesTest, LicenceShowsTheResourceTextAndKeepsThePlaceOfThePageBefore) {
  SetPage(state_.get(), PAGE_WELCOME);
  ASSERT_NE(Page(), nullptr);
  MoveWindow(Page(), 40, 50, 420, 260, TRUE);
  RECT before;
  GetWindowRect(Page(), &before);
  SetPage(state_.get(), PAGE_LICENSE);
  ASSERT_NE(Page(), nullptr);
  RECT after;
  GetWindowRect(Page(), &after);
  EXPECT_EQ(after.left, before.left);
  EXPECT_EQ(after.top, before.top);
  EXPECT_EQ(after.right, before.right);
  EXPECT_EQ(after.bottom, before.bottom);
  const std::string licence = ControlText(Page(), CONTROL_LICENSE_TEXT);
  EXPECT_GT(licence.size(), 6000u);
  EXPECT_EQ(licence.rfind("ZELNAR SOFTWARE LICENSE AGREEMENT\r\n", 0), 0u);

  // Accept moves on to the progress page, whose enter step starts the worker.
  SendMessageA(Page(), WM_COMMAND, CONTROL_ACCEPT, 0);
  EXPECT_EQ(state_->current_page, PAGE_PROGRESS);
  EXPECT_EQ(g_threads_started, 2);
  PumpQueued(Page());
  EXPECT_EQ(ControlText(Page(), CONTROL_STATUS), " (0% complete)");
}

TEST_F(Win32PagesTest, FinishPageHidesTheReadmeBoxAfterAnAbort) {
  state_->abort_requested = 1;
  SetPage(state_.get(), PAGE_FINISH);
  ASSERT_NE(Page(), nullptr);
  EXPECT_EQ(ControlText(Page(), CONTROL_OUTCOME).rfind("Installation has been aborted.\r\n", 0), 0u);
  EXPECT_EQ(IsDlgButtonChecked(Page(), CONTROL_OPEN_README), BST_UNCHECKED);
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(Page(), CONTROL_OPEN_README)));
}

}  // namespace
#endif
