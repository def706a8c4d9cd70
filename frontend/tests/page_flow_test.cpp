// A whole run through the four pages with stand-in workers on real threads: the
// workers change the record under the lock and post, this thread plays the
// message loop, as on Windows.
#if !defined(_WIN32)
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "frontend/build_settings.h"
#include "frontend/finish_page.h"
#include "frontend/page_controls.h"
#include "frontend/tests/page_fixture.h"
#include "platform/refresh.h"
#include "platform/thread.h"
#include "tests/support/test_support.h"

namespace {

using Lines = std::vector<std::string>;

void PostToCurrentPage(InstallerState* state, int32_t value) {
  LockState(state);
  WindowHandle page = state->page_window;
  UnlockState(state);
  PostRefresh(page, value);
}

uint32_t SummingThread(void* argument) {
  auto* state = static_cast<InstallerState*>(argument);
  for (int32_t done = 131072; done <= 3 * 131072; done += 131072) PostToCurrentPage(state, done);
  LockState(state);
  state->archive_ok = 1;
  state->integrity_done = 1;
  UnlockState(state);
  PostToCurrentPage(state, 3 * 131072);
  return 0;
}

uint32_t InstallingThread(void* argument) {
  auto* state = static_cast<InstallerState*>(argument);
  for (int32_t read = 0; read <= state->archive_size; read += state->archive_size / 4) {
    LockState(state);
    CopyString(state->current_entry, TEXT_CAPACITY, "zelnar\\pak0.pk3");
    state->archive_bytes_read = read;
    UnlockState(state);
    PostToCurrentPage(state, read);
  }
  for (int32_t phase : {PHASE_SHORTCUTS, PHASE_ONLINE_CHECK, PHASE_CLEANUP, PHASE_DONE}) {
    LockState(state);
    state->phase = phase;
    if (phase == PHASE_CLEANUP) state->update_status = UPDATE_CURRENT;
    UnlockState(state);
    PostToCurrentPage(state, 0);
  }
  return 0;
}

class PageFlowTest : public PageTest {
 protected:
  // Plays the message loop until done() holds; false if it never does.
  template <typename Condition>
  bool PumpUntil(Condition done) {
    // Only a fault leaves the condition unmet; the bound keeps such a run finite.
    for (int i = 0; i < 2000; ++i) {
      LockState(state_.get());
      const bool met = done();
      UnlockState(state_.get());
      if (met) return true;
      if (WaitForRefresh(10)) Pump();
    }
    return false;
  }
};

TEST_F(PageFlowTest, WelcomeLicenceProgressFinishWithWorkersOnThreads) {
  TempDir game;
  work_.registered_dir = "";
  work_.game_directory_answer = true;
  Services().start_thread = StartThread;
  Services().integrity_thread = SummingThread;
  Services().install_worker = InstallingThread;
  state_->archive_size = 3 * 131072;

  SetPage(state_.get(), PAGE_WELCOME);
  // Registry said nothing, so the search runs; the user types the directory meanwhile.
  SetControlText(Page(), CONTROL_GAME_DIR, game.str().c_str());
  ASSERT_TRUE(PumpUntil([&] { return state_->integrity_done == 1; }));
  Pump();
  EXPECT_TRUE(IsControlEnabledNow(Page(), CONTROL_INSTALL));
  EXPECT_EQ(ProgressPositionOf(Page(), CONTROL_PROGRESS_BAR), PROGRESS_RANGE);

  Press(CONTROL_INSTALL);
  ASSERT_EQ(state_->current_page, PAGE_LICENSE);
  Press(CONTROL_ACCEPT);
  ASSERT_EQ(state_->current_page, PAGE_PROGRESS);
  ASSERT_TRUE(PumpUntil([&] { return state_->current_page == PAGE_FINISH; }));

  EXPECT_EQ(CallsStartingWith("create"), (Lines{"create 101", "create 104", "create 102", "create 103"}));
  EXPECT_EQ(ControlTextOf(Page(), CONTROL_OUTCOME), std::string(FINISH_CURRENT_TEXT) + Settings().website_host + ".");
  // The progress page showed the percentages and each phase as the worker went.
  const Lines status = CallsStartingWith("text 1005");
  // The worker may run ahead of the page, so which percentages show varies; some do.
  EXPECT_NE(std::find_if(status.begin(), status.end(),
                         [](const std::string& line) { return line.find("% complete)") != std::string::npos; }),
            status.end());
  EXPECT_EQ(status.back(), "text 1005 Installation complete.");

  ClearRecordedCalls();
  SendPageMessage(Page(), PAGE_MSG_COMMAND, CONTROL_FINISH, 0);
  EXPECT_EQ(Calls(), (Lines{"shell open file://" + game.str() + "\\zelnar\\readme.html", "quit 0"}));
}

}  // namespace
#endif
