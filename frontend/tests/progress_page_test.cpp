// The progress page: the worker start, the bar and percentage arithmetic, the phase
// texts, Abort and the switch to the finish page.
#if !defined(_WIN32)
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/finish_page.h"
#include "frontend/page_controls.h"
#include "frontend/progress_page.h"
#include "frontend/tests/page_fixture.h"
#include "platform/refresh.h"

namespace {

using Lines = std::vector<std::string>;

// Builds on PageTest, whose fake thread starts in work_, recorded calls and Pump drive every test
// below; Calls and CallsStartingWith read the recorded control operations as text lines.
class ProgressPageTest : public PageTest {
 protected:
  // The archive size is stored before SetPage so the page's first refresh already divides by it;
  // with the default 100, bytes read map straight to percent, apart from the truncation traced in
  // PercentDividesFirstThenTruncates.
  void Enter(int32_t archive_size = 100) {
    state_->archive_size = archive_size;
    SetPage(state_.get(), PAGE_PROGRESS);
  }
  // A worker step: change the record under the lock, then post.
  void WorkerSets(int32_t phase, int32_t value = 0) {
    LockState(state_.get());
    state_->phase = phase;
    UnlockState(state_.get());
    // The post follows the unlock, so the refresh that Pump runs finds the new phase already
    // stored; phase changes post the value 0.
    PostRefresh(state_->page_window, value);
    Pump();
  }
  std::string Status() const { return ControlTextOf(Page(), CONTROL_STATUS); }
};

struct PercentCase {
  int32_t archive_size;
  int32_t bytes_read;
  int32_t expected;
};

// Each row traces ExtractionPercent. For 29 of 100 the quotient 0.29 times 100 is just under 29 in
// double arithmetic, so truncation gives 28, and 1 of 3 gives 33. A zero or negative size gives 0,
// and 2147483647 read of a size of 1 is expected to stop at the int32 maximum.
TEST_F(ProgressPageTest, PercentDividesFirstThenTruncates) {
  const PercentCase cases[] = {
      {100, 29, 28}, {100, 57, 56},  // 0.29 * 100 and 0.57 * 100 fall just short
      {100, 100, 100}, {100, 0, 0}, {3, 1, 33}, {3, 2, 66},
      {2147483647, 2147483647, 100}, {0, 0, 0}, {-5, 3, 0},
      {1, 2147483647, 2147483647},  // beyond the 32-bit range: the edge, not undefined
  };
  for (const PercentCase& c : cases) {
    InstallerState state{};
    state.archive_size = c.archive_size;
    state.archive_bytes_read = c.bytes_read;
    EXPECT_EQ(ExtractionPercent(&state), c.expected) << c.bytes_read << " of " << c.archive_size;
  }
}

struct PhaseCase {
  int32_t phase;
  const char* error_text;
  std::string expected;
};

// The status line is composed into scratch_text from the record alone. During extraction it is
// current_entry plus the truncated percent, so 57 of 100 gives 56. Other phases have fixed texts,
// PHASE_DONE reports failure whenever error_text is non-empty, and an unknown phase such as 7
// yields an empty line.
TEST_F(ProgressPageTest, StatusLineByPhase) {
  const PhaseCase cases[] = {
      {PHASE_EXTRACT, "", "maps\\arena.bsp (56% complete)"},
      {PHASE_SHORTCUTS, "", "Creating shortcuts."},
      {PHASE_ONLINE_CHECK, "", "Creating online for newer updates."},
      {PHASE_CLEANUP, "", "Cleaning up install files."},
      {PHASE_DONE, "", "Installation complete."},
      {PHASE_DONE, "Errors have occurred: \nx: y", "Installation failed."},
      {7, "", ""},
  };
  for (const PhaseCase& c : cases) {
    InstallerState state{};
    state.phase = c.phase;
    state.archive_size = 100;
    state.archive_bytes_read = 57;
    CopyString(state.current_entry, TEXT_CAPACITY, "maps\\arena.bsp");
    CopyString(state.error_text, ERROR_CAPACITY, c.error_text);
    ComposeProgressStatus(&state);
    EXPECT_EQ(state.scratch_text, c.expected) << c.phase;
  }
}

// Entering starts one worker and stores its handle. The bar's range, 0 to 1024, is set before any
// refresh. With no entry name yet, the first status line is an empty name followed by " (0%
// complete)", hence the leading space.
TEST_F(ProgressPageTest, EnterStartsTheWorkerAndTheFirstLineBeginsWithASpace) {
  Enter();
  ASSERT_EQ(work_.threads.size(), 1u);
  EXPECT_EQ(work_.threads[0].routine, &FakeInstallWorker);
  EXPECT_EQ(work_.threads[0].priority, ThreadPriority::BelowNormal);
  EXPECT_NE(state_->worker_thread, nullptr);
  EXPECT_EQ(CallsStartingWith("range"), Lines{"range 1001 0 1024"});
  EXPECT_EQ(Pump(), 1);
  EXPECT_EQ(Status(), " (0% complete)");  // no entry yet, nothing read
  EXPECT_EQ(ProgressPositionOf(Page(), CONTROL_PROGRESS_BAR), 0);
}

TEST_F(ProgressPageTest, ExtractionMovesBarAndPercentThenPhasesDropTheBar) {
  Enter(100);
  Pump();
  LockState(state_.get());
  CopyString(state_->current_entry, TEXT_CAPACITY, "zelnar\\pak0.pk3");
  state_->archive_bytes_read = 29;
  UnlockState(state_.get());
  PostRefresh(Page(), 29);
  Pump();
  EXPECT_EQ(Status(), "zelnar\\pak0.pk3 (28% complete)");
  EXPECT_EQ(ProgressPositionOf(Page(), CONTROL_PROGRESS_BAR), 296);  // 29 * 1024 / 100

  state_->archive_bytes_read = 100;
  PostRefresh(Page(), 100);
  Pump();
  EXPECT_EQ(Status(), "zelnar\\pak0.pk3 (100% complete)");
  EXPECT_EQ(ProgressPositionOf(Page(), CONTROL_PROGRESS_BAR), PROGRESS_RANGE);

  // Each later phase resets the bar to 0 and keeps the progress page; only PHASE_DONE switches.
  for (int32_t phase : {PHASE_SHORTCUTS, PHASE_ONLINE_CHECK, PHASE_CLEANUP}) {
    WorkerSets(phase);
    EXPECT_EQ(ProgressPositionOf(Page(), CONTROL_PROGRESS_BAR), 0) << phase;
    EXPECT_EQ(state_->current_page, PAGE_PROGRESS);
  }
  EXPECT_EQ(Status(), "Cleaning up install files.");
}

TEST_F(ProgressPageTest, StatusIsRewrittenOnlyWhenItChanges) {
  Enter(1000);
  Pump();
  ClearRecordedCalls();
  for (int32_t read : {1, 2, 3, 11}) {  // 0% three times, then 1%
    state_->archive_bytes_read = read;
    PostRefresh(Page(), read);
  }
  // All four refreshes are queued before this single Pump, and the record already reads 11 of
  // 1000, which is 1%, when they run. The status text therefore changes from the 0% line only
  // once.
  Pump();
  EXPECT_EQ(CallsStartingWith("text 1005"), Lines{"text 1005  (1% complete)"});
  EXPECT_EQ(CallsStartingWith("pos").size(), 4u);  // the bar gets every position
}

TEST_F(ProgressPageTest, DoneWritesTheLastLineAndSwitchesInTheSameStep) {
  Enter();
  Pump();
  ClearRecordedCalls();
  WorkerSets(PHASE_DONE);
  const Lines calls = Calls();
  // The final refresh zeroes the bar and writes the last status before page 102 is destroyed and
  // page 103 created, all inside the one Pump of WorkerSets.
  const Lines expected_start{"pos 1001 0", "text 1005 Installation complete.", "destroy 102", "create 103"};
  ASSERT_GE(calls.size(), expected_start.size());
  EXPECT_EQ(Lines(calls.begin(), calls.begin() + 4), expected_start);
  EXPECT_EQ(state_->current_page, PAGE_FINISH);
}

TEST_F(ProgressPageTest, AbortDisablesTheButtonAndTheNextRefreshSwitches) {
  Enter();
  Pump();
  ClearRecordedCalls();
  // Pressing Abort only sets abort_requested and PHASE_DONE and disables button 1003; the page
  // switch waits for the next refresh, here the extraction's next report.
  Press(CONTROL_ABORT);
  EXPECT_EQ(state_->abort_requested, 1);
  EXPECT_EQ(state_->phase, PHASE_DONE);
  EXPECT_FALSE(IsControlEnabledNow(Page(), CONTROL_ABORT));
  EXPECT_EQ(Calls(), Lines{"enable 1003 0"});  // nothing redrawn yet
  PostRefresh(Page(), 40);  // the extraction's next report
  Pump();
  EXPECT_EQ(state_->current_page, PAGE_FINISH);
  EXPECT_EQ(ControlTextOf(Page(), CONTROL_OUTCOME), std::string(FINISH_ABORTED_TEXT));
  EXPECT_FALSE(IsControlVisibleNow(Page(), CONTROL_OPEN_README));
}

TEST_F(ProgressPageTest, AbortDuringALaterPhaseWaitsForTheWorkersEnd) {
  Enter();
  WorkerSets(PHASE_SHORTCUTS);
  Press(CONTROL_ABORT);
  WorkerSets(PHASE_CLEANUP);  // the worker's next phase overwrites the abort's PHASE_DONE
  // The switch happens only when a refresh finds PHASE_DONE, so an abort pressed in a later phase
  // lasts until the worker itself reports done; abort_requested survives the phase overwrite.
  EXPECT_EQ(state_->current_page, PAGE_PROGRESS);
  EXPECT_EQ(Status(), "Cleaning up install files.");
  WorkerSets(PHASE_DONE);
  EXPECT_EQ(state_->current_page, PAGE_FINISH);
  EXPECT_EQ(state_->abort_requested, 1);
}

// A failed thread start is expected to reach the finish page on the first pump, with an outcome
// made of the error prefix and the start-failure message.
TEST_F(ProgressPageTest, AWorkerThatCannotStartEndsOnTheFinishPageWithAReport) {
  work_.thread_start_fails = true;
  Enter();
  Pump();
  EXPECT_EQ(state_->current_page, PAGE_FINISH);
  EXPECT_EQ(std::string(ControlTextOf(Page(), CONTROL_OUTCOME)),
            "Errors have occurred: \nUnable to start the installation.");
}

TEST_F(ProgressPageTest, ClosingEndsTheProgramWithoutWaiting) {
  Enter();
  // The close message is handled (non-zero result) by requesting exit code 0 at once, without
  // waiting for the worker or leaving the progress page.
  EXPECT_NE(SendPageMessage(Page(), PAGE_MSG_CLOSE, 0, 0), 0);
  EXPECT_EQ(RequestedExitCode(), 0);
  EXPECT_EQ(state_->current_page, PAGE_PROGRESS);
}

}  // namespace
#endif
