// The welcome page: its enter step, status lines, bar, Install check, Browse and
// the enabling step with its focus rule, on the recording stand-in pages.
#if !defined(_WIN32)
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/build_settings.h"
#include "frontend/page_controls.h"
#include "frontend/tests/page_fixture.h"
#include "frontend/welcome_page.h"
#include "platform/refresh.h"
#include "tests/support/test_support.h"

namespace {

using Lines = std::vector<std::string>;

// Expected status clauses; the tests join them with ", " and end them with "." the way the page
// composes its status line.
const std::string CHECKING = "Checking archive integrity...";
const std::string LOOKING = "Looking for your Quake 3 directory...";

// SetUp saves the global build settings and sets the website host so the corrupt clause ends in a
// known name; TearDown puts the saved settings back, so each test, and each table row that calls
// TearDown then SetUp, starts from the same settings.
class WelcomePageTest : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    saved_settings_ = Settings();
    CopyString(Settings().website_host, sizeof Settings().website_host, "www.zelnar.example");
  }
  void TearDown() override {
    Settings() = saved_settings_;
    PageTest::TearDown();
  }

  // Enters the page and handles the refresh its enter step posts.
  void Enter() {
    // The enter step's last act is posting one refresh; Pump then delivers it.
    SetPage(state_.get(), PAGE_WELCOME);
    Pump();
  }
  // Posts a refresh carrying a byte count and delivers it, which sets the bar, recomposes the
  // status and runs the enabling step.
  void Refresh(int32_t value = 0) {
    PostRefresh(Page(), value);
    Pump();
  }
  std::string Status() const { return ControlTextOf(Page(), CONTROL_STATUS); }
  std::string DirectoryBox() const { return ControlTextOf(Page(), CONTROL_GAME_DIR); }
  bool InstallEnabled() const { return IsControlEnabledNow(Page(), CONTROL_INSTALL); }

  BuildSettings saved_settings_;  // restored after each test
};

// ---- enter step ----------------------------------------------------------------

TEST_F(WelcomePageTest, RegisteredGameDirectoryIsShownAndNoSearchStarts) {
  // A registered directory that the probe accepts is kept, so only the integrity thread starts.
  work_.registered_dir = "C:\\Games\\Quake3";
  SetPage(state_.get(), PAGE_WELCOME);
  // Expected order: archive lookup, registry read, one probe of the registered directory, one
  // thread start.
  EXPECT_EQ(work_.order, (Lines{"locate", "registry", "probe", "thread"}));
  EXPECT_EQ(work_.probed_dirs, Lines{"C:\\Games\\Quake3"});
  EXPECT_EQ(DirectoryBox(), "C:\\Games\\Quake3");
  EXPECT_STREQ(state_->game_dir, "C:\\Games\\Quake3");
  ASSERT_EQ(work_.threads.size(), 1u);
  EXPECT_EQ(work_.threads[0].routine, &FakeIntegrityThread);
  EXPECT_EQ(work_.threads[0].priority, ThreadPriority::BelowNormal);
  // No search thread exists since the directory was not rejected.
  EXPECT_EQ(state_->search_thread, nullptr);
  EXPECT_NE(state_->worker_thread, nullptr);
  // Options ticked and stored; bar range set; one refresh queued for the page.
  for (int32_t box : {CONTROL_CHECK_ONLINE, CONTROL_DESKTOP_SHORTCUTS, CONTROL_MENU_SHORTCUTS}) {
    EXPECT_TRUE(IsControlChecked(Page(), box)) << box;
  }
  EXPECT_EQ(state_->update_status, 1);
  EXPECT_EQ(state_->desktop_shortcuts, 1);
  EXPECT_EQ(state_->menu_shortcuts, 1);
  // The bar's range is set once, from 0 to PROGRESS_RANGE.
  EXPECT_EQ(CallsStartingWith("range"), Lines{"range 1001 0 1024"});
  // Pump reports the single refresh the enter step posted.
  EXPECT_EQ(Pump(), 1);
  // Only the checking clause while the sum runs.
  EXPECT_EQ(Status(), CHECKING + ".");
}

// One way the enter step can reject the directory: what the archive lookup and registry return,
// the probe's answer, the expected call order and probed directories, and whether the integrity
// thread starts.
struct RejectCase {
  const char* name;
  const char* locate_result;  // null = found
  const char* registered;
  bool probe_answer;
  Lines expected_order;
  Lines expected_probes;
  bool integrity_started;
};

TEST_F(WelcomePageTest, UnusableRegistryValueEmptiesTheDirectoryAndStartsTheSearch) {
  // With the archive found and nothing registered the probe is skipped, since the empty directory
  // already rejects it; the search thread starts before the integrity thread, which is why
  // threads[0] is the search in every row.
  const RejectCase cases[] = {
      {"nothing registered", nullptr, "", true, {"locate", "registry", "thread", "thread"}, {}, true},
      {"registered without the game", nullptr, "D:\\Old", false,
       {"locate", "registry", "probe", "thread", "thread"}, {"D:\\Old"}, true},
      // With the archive missing the emptiness test does not apply: the probe runs on
      // the empty directory (quake3.exe at the root of the current drive).
      {"archive missing, nothing registered", "no archive", "", false,
       {"locate", "registry", "probe", "thread"}, {""}, false},
  };
  for (const RejectCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Resets the fixture so each row starts from a fresh record and empty recordings.
    TearDown();
    SetUp();
    work_.locate_result = c.locate_result;
    work_.registered_dir = c.registered;
    work_.game_directory_answer = c.probe_answer;
    SetPage(state_.get(), PAGE_WELCOME);
    EXPECT_EQ(work_.order, c.expected_order);
    EXPECT_EQ(work_.probed_dirs, c.expected_probes);
    EXPECT_STREQ(state_->game_dir, "");
    ASSERT_FALSE(work_.threads.empty());
    EXPECT_EQ(work_.threads[0].routine, &FakeSearchThread);
    EXPECT_EQ(work_.threads[0].priority, ThreadPriority::Lowest);
    EXPECT_NE(state_->search_thread, nullptr);
    // The integrity thread starts only when the archive was located.
    EXPECT_EQ(Started(&FakeIntegrityThread), c.integrity_started);
    EXPECT_EQ(DirectoryBox(), "");
  }
}

// A missing archive marks the check done at once with archive_ok still 0, so the bar shows full,
// the status leads with the corrupt clause, and the looking clause follows because the search runs
// with an empty directory.
TEST_F(WelcomePageTest, MissingArchiveEndsTheCheckAtOnceAndShowsCorrupt) {
  work_.locate_result = "Unable to open application.";
  work_.game_directory_answer = false;
  Enter();
  EXPECT_EQ(state_->integrity_done, 1);
  EXPECT_EQ(state_->archive_ok, 0);
  EXPECT_EQ(ProgressPositionOf(Page(), CONTROL_PROGRESS_BAR), PROGRESS_RANGE);
  EXPECT_EQ(Status(), "Archive corrupt, unable to continue. Get Zelnar from www.zelnar.example, " + LOOKING + ".");
  EXPECT_FALSE(InstallEnabled());
  // Typing runs the enabling step through the box's change notification, but archive_ok of 0 keeps
  // Install off.
  TypeDirectory("C:\\Games");
  EXPECT_FALSE(InstallEnabled()) << "Install must never enable with a corrupt archive";
}

// Both thread starts fail: the enter step sets search_done and integrity_done itself, so the
// status carries the corrupt clause alone, without the looking clause.
TEST_F(WelcomePageTest, ThreadsThatCannotStartDoNotLeaveThePageWaitingForever) {
  work_.thread_start_fails = true;
  Enter();
  EXPECT_EQ(state_->integrity_done, 1);
  EXPECT_EQ(state_->search_done, 1);
  EXPECT_EQ(Status(), "Archive corrupt, unable to continue. Get Zelnar from www.zelnar.example.");
}

// ---- refresh: status line and bar ----------------------------------------------

struct StatusCase {
  int32_t integrity_done;
  int32_t archive_ok;
  bool pending;  // search running and no directory
  std::string expected;
};

// The eight rows cover every combination of the three flags: the checking clause leads until the
// check ends, the corrupt clause appears after it only when archive_ok is 0, the looking clause
// joins with ", " while pending, and an empty result gets no final period.
TEST_F(WelcomePageTest, StatusLineFollowsTheFlags) {
  const std::string corrupt = "Archive corrupt, unable to continue. Get Zelnar from www.zelnar.example";
  const StatusCase cases[] = {
      {0, 0, true, CHECKING + ", " + LOOKING + "."}, {0, 1, true, CHECKING + ", " + LOOKING + "."},
      {0, 0, false, CHECKING + "."},                 {0, 1, false, CHECKING + "."},
      {1, 0, true, corrupt + ", " + LOOKING + "."},  {1, 0, false, corrupt + "."},
      {1, 1, true, LOOKING + "."},                   {1, 1, false, ""},
  };
  work_.registered_dir = "";
  Enter();
  for (const StatusCase& c : cases) {
    SCOPED_TRACE(c.expected);
    state_->integrity_done = c.integrity_done;
    state_->archive_ok = c.archive_ok;
    state_->search_done = c.pending ? 0 : 1;
    // Typing an empty box clears game_dir through the change notification, so the search counts as
    // still looking.
    if (c.pending) TypeDirectory("");
    Refresh();
    EXPECT_EQ(Status(), c.expected);
    // shown_status mirrors the text last written to the status control.
    EXPECT_EQ(state_->shown_status, c.expected);
  }
}

// Refreshes with 100 and 200 change only the bar, so no status text call is recorded; once the
// check passes the empty status is written once, and the repeat refresh writes nothing.
TEST_F(WelcomePageTest, StatusIsRedrawnOnlyWhenItsTextChanges) {
  work_.registered_dir = "C:\\Games\\Quake3";
  Enter();
  ClearRecordedCalls();
  Refresh(100);
  Refresh(200);
  EXPECT_EQ(CallsStartingWith("text 1005"), Lines{});
  state_->integrity_done = 1;
  state_->archive_ok = 1;
  Refresh();
  Refresh();
  EXPECT_EQ(CallsStartingWith("text 1005"), Lines{"text 1005 "});
}

// The check ends before the first refresh is handled, so the first composed status is already
// empty and matches shown_status; no text call is made and the control keeps its initial checking
// text without a period, while the enabling step still turns Install on.
TEST_F(WelcomePageTest, FirstStatusAlreadyEmptyKeepsTheTemplateText) {
  work_.registered_dir = "C:\\Games\\Quake3";
  SetPage(state_.get(), PAGE_WELCOME);
  state_->integrity_done = 1;  // the check passed before the first refresh was handled
  state_->archive_ok = 1;
  Pump();
  EXPECT_EQ(CallsStartingWith("text 1005"), Lines{});
  EXPECT_EQ(Status(), CHECKING);
  EXPECT_TRUE(InstallEnabled());
}

struct BarCase {
  int32_t integrity_done;
  int32_t archive_size;
  int32_t value;
  int32_t expected;
};

// Position = value * PROGRESS_RANGE / archive_size, truncated: 2048 of 4096 gives 512, 1 of 3
// gives 341.33 cut to 341, 999 of 1000 gives 1022.976 cut to 1022; a size of 0 gives 0 while the
// check runs, and a finished check gives PROGRESS_RANGE whatever the value.
TEST_F(WelcomePageTest, BarScalesTheByteCountAndIsFullOnceTheCheckEnded) {
  const BarCase cases[] = {
      {0, 4096, 2048, 512}, {0, 3, 1, 341},        {0, 1000, 999, 1022},
      {0, 0, 500, 0},       {1, 4096, 0, 1024},    {1, 0, 0, 1024},
      // Products beyond 32 bits are computed in double precision, not wrapped.
      {0, 2147483647, 2147483647, 1024}, {0, 2000000000, 1000000000, 512},
      // A count far beyond the size ends at the edge of the 32-bit range, not in
      // an undefined conversion; the bar control clamps it.
      {0, 1, 2147483647, 2147483647}, {0, 1, -2147483647 - 1, -2147483647 - 1}, {0, -4, 100, -25600},
  };
  // A negative size gives a negative position: 100 * 1024 / -4 = -25600.
  for (const BarCase& c : cases) {
    InstallerState state{};
    state.integrity_done = c.integrity_done;
    state.archive_size = c.archive_size;
    EXPECT_EQ(WelcomeBarPosition(&state, c.value), c.expected) << c.archive_size << " " << c.value;
  }
  // Through the page: a refresh posts the position to the bar.
  Enter();
  state_->archive_size = 4096;
  ClearRecordedCalls();
  // 1024 of 4096 bytes scales to 256.
  Refresh(1024);
  Refresh(0);  // a notification from the search sets the bar back while the sum runs
  EXPECT_EQ(CallsStartingWith("pos"), (Lines{"pos 1001 256", "pos 1001 0"}));
}

// The search hands its result over under the state lock; the next refresh writes it into the box
// because the box is empty, and with search_done set the looking clause drops.
TEST_F(WelcomePageTest, SearchResultFillsTheEmptyDirectoryBoxAtTheNextRefresh) {
  Enter();
  EXPECT_EQ(Status(), CHECKING + ", " + LOOKING + ".");
  LockState(state_.get());  // as the search thread ends
  CopyString(state_->game_dir, TEXT_CAPACITY, "E:\\Games\\Q3");
  state_->search_done = 1;
  UnlockState(state_.get());
  Refresh();
  EXPECT_EQ(DirectoryBox(), "E:\\Games\\Q3");
  EXPECT_EQ(Status(), CHECKING + ".");
  // A box the user already filled is left alone.
  TypeDirectory("F:\\Mine");
  // game_dir differs from the box again, yet the refresh leaves the non-empty box as typed.
  CopyString(state_->game_dir, TEXT_CAPACITY, "E:\\Games\\Q3");
  Refresh();
  EXPECT_EQ(DirectoryBox(), "F:\\Mine");
}

// ---- enabling step ---------------------------------------------------------------

struct EnableCase {
  const char* name;
  bool archive_passed;
  const char* directory;
  bool start_enabled;     // Install enabled before the step
  int32_t focus;          // focused control before the step
  bool expect_enabled;
  bool expect_focus_call;
  int32_t expect_focus;
};

// Install is enabled only when the check ended, the archive passed and game_dir is not empty; the
// focus moves to Install only when the step finds Install previously disabled and the focus is not
// in the directory box.
TEST_F(WelcomePageTest, EnablingStepAndItsFocusRule) {
  const EnableCase cases[] = {
      {"becomes enabled: focus jumps to Install", true, "C:\\Q3", false, CONTROL_BROWSE, true, true, CONTROL_INSTALL},
      {"becomes enabled, no focus at all", true, "C:\\Q3", false, 0, true, true, CONTROL_INSTALL},
      {"becomes enabled while typing: focus stays", true, "C:\\Q3", false, CONTROL_GAME_DIR, true, false,
       CONTROL_GAME_DIR},
      {"already enabled: focus untouched", true, "C:\\Q3", true, CONTROL_BROWSE, true, false, CONTROL_BROWSE},
      {"no directory: disabled", true, "", true, CONTROL_BROWSE, false, false, CONTROL_BROWSE},
      {"archive not passed: stays disabled", false, "C:\\Q3", false, CONTROL_BROWSE, false, true, CONTROL_BROWSE},
  };
  for (const EnableCase& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    Enter();
    state_->integrity_done = 1;
    state_->archive_ok = c.archive_passed ? 1 : 0;
    CopyString(state_->game_dir, TEXT_CAPACITY, c.directory);
    EnableControl(Page(), CONTROL_INSTALL, c.start_enabled);
    // A focus of 0 leaves no control focused before the step.
    if (c.focus != 0) FocusControl(Page(), c.focus);
    ClearRecordedCalls();
    RunEnablingStep(state_.get(), Page());
    EXPECT_EQ(InstallEnabled(), c.expect_enabled);
    // In the last row Install was disabled before the step, so the focus call is still recorded,
    // and the focus stays on Browse.
    EXPECT_EQ(CallsStartingWith("focus"), c.expect_focus_call ? Lines{"focus 1002"} : Lines{});
    EXPECT_EQ(FocusedControl(Page()), c.expect_focus);
  }
}

// Each keystroke runs the change notification, which copies the box into game_dir and reruns the
// enabling step; the focus stays in the box throughout.
TEST_F(WelcomePageTest, EmptyingTheBoxDisablesInstallAndTypingEnablesIt) {
  work_.registered_dir = "C:\\Games\\Quake3";
  Enter();
  state_->integrity_done = 1;
  state_->archive_ok = 1;
  Refresh();
  ASSERT_TRUE(InstallEnabled());
  FocusControl(Page(), CONTROL_GAME_DIR);
  TypeDirectory("");
  EXPECT_STREQ(state_->game_dir, "");
  EXPECT_FALSE(InstallEnabled());
  TypeDirectory("C");
  EXPECT_STREQ(state_->game_dir, "C");
  EXPECT_TRUE(InstallEnabled());
  EXPECT_EQ(FocusedControl(Page()), CONTROL_GAME_DIR);  // the user keeps typing
}

// ---- Install ---------------------------------------------------------------------

struct InstallCase {
  const char* name;
  std::string box;       // text in the directory box
  std::string game_dir;  // game_dir when Install is pressed
  bool passes;
  std::string expected_box_text;  // the message box, when it fails
};

// Install passes when the box names an existing directory or file and moves to the licence page;
// otherwise the page stays and shows a stop box whose text is picked by game_dir alone, empty
// asking for a directory and non-empty calling it invalid.
TEST_F(WelcomePageTest, InstallChecksTheDirectoryBeforeMovingOn) {
  TempDir temp;
  const std::string dir = temp.str() + "/Quake3";
  const std::string file = dir + "/quake3.exe";
  // A real folder with a file in it gives both accepted kinds of path.
  std::filesystem::create_directory(dir);
  WriteFileText(file, "MZ");
  const InstallCase cases[] = {
      {"existing directory", dir, dir, true, ""},
      {"existing file", file, file, true, ""},
      {"nothing typed", "", "", false, "You must specify the Q3 directory becore continuing"},
      {"no such directory", dir + "/missing", dir + "/missing", false, "The Q3 directory you specified is invalid"},
      // Only game_dir decides which text: an empty game_dir with a bad box text
      // still asks for a directory.
      {"bad text, empty game_dir", dir + "/missing", "", false,
       "You must specify the Q3 directory becore continuing"},
  };
  for (const InstallCase& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    Enter();
    // Typing also copies the box into game_dir; the next line then sets game_dir on its own so the
    // rows can make the two differ.
    TypeDirectory(c.box);
    CopyString(state_->game_dir, TEXT_CAPACITY, c.game_dir.c_str());
    ClearRecordedCalls();
    Press(CONTROL_INSTALL);
    if (c.passes) {
      EXPECT_EQ(state_->current_page, PAGE_LICENSE);
      EXPECT_EQ(CallsStartingWith("box"), Lines{});
    } else {
      EXPECT_EQ(state_->current_page, PAGE_WELCOME);
      EXPECT_EQ(CallsStartingWith("box"), Lines{"box owned stop-system-modal [Zelnar Installer] " + c.expected_box_text});
      EXPECT_EQ(CallsStartingWith("enable"), Lines{}) << "no enabling step after Install";
    }
  }
}

// Install reads all three tick boxes into the record before checking the directory: the unticked
// boxes give 0, the untouched menu box keeps 1.
TEST_F(WelcomePageTest, InstallStoresTheOptionsFromTheBoxes) {
  TempDir temp;
  Enter();
  TypeDirectory(temp.str());
  CheckControl(Page(), CONTROL_DESKTOP_SHORTCUTS, false);
  CheckControl(Page(), CONTROL_CHECK_ONLINE, false);
  Press(CONTROL_INSTALL);
  EXPECT_EQ(state_->update_status, 0);
  EXPECT_EQ(state_->desktop_shortcuts, 0);
  EXPECT_EQ(state_->menu_shortcuts, 1);
  EXPECT_EQ(state_->current_page, PAGE_LICENSE);
}

// When the box text equals game_dir ignoring letter case, game_dir keeps its own spelling; any
// other valid text replaces it.
TEST_F(WelcomePageTest, InstallKeepsGameDirWhenTheTextDiffersOnlyInLetterCase) {
  TempDir temp;
  const std::string dir = temp.str() + "/Quake3";
  std::filesystem::create_directory(dir);
  struct {
    std::string game_dir;
    std::string expected;
  } cases[] = {
      {temp.str() + "/QUAKE3", temp.str() + "/QUAKE3"},  // same but for case: kept
      {temp.str() + "/other", dir},                      // different: replaced
  };
  for (const auto& c : cases) {
    TearDown();
    SetUp();
    Enter();
    TypeDirectory(dir);
    CopyString(state_->game_dir, TEXT_CAPACITY, c.game_dir.c_str());
    Press(CONTROL_INSTALL);
    EXPECT_EQ(state_->game_dir, c.expected);
    EXPECT_EQ(state_->current_page, PAGE_LICENSE);
  }
}

// ---- Browse ------------------------------------------------------------------------

struct BrowseCase {
  const char* picked;
  int32_t offset;  // of the file name, as the dialog reports it
  const char* expected;
};

// The page ends the text at offset - 1, the separator before the file name: "C:\Games\Quake3\" is
// 16 characters, so byte 15 becomes the terminator; in "E:\quake3.exe" byte 2 does, leaving "E:";
// offset 0 cuts nothing.
TEST_F(WelcomePageTest, BrowseKeepsTheFolderOfThePickedFile) {
  const BrowseCase cases[] = {
      {"C:\\Games\\Quake3\\quake3.exe", 16, "C:\\Games\\Quake3"},
      {"E:\\quake3.exe", 3, "E:"},  // a file in a drive root leaves the drive part
      {"quake3.exe", 0, "quake3.exe"},
  };
  for (const BrowseCase& c : cases) {
    SCOPED_TRACE(c.picked);
    TearDown();
    SetUp();
    Enter();
    // Check passed and archive good, so the new directory enables Install.
    state_->integrity_done = 1;
    state_->archive_ok = 1;
    ScriptOpenFileAnswer(c.picked, c.offset);
    ClearRecordedCalls();
    Press(CONTROL_BROWSE);
    EXPECT_EQ(DirectoryBox(), c.expected);
    EXPECT_STREQ(state_->game_dir, c.expected);
    EXPECT_TRUE(InstallEnabled());
    // The start folder is empty because nothing was registered and game_dir is still empty.
    EXPECT_EQ(CallsStartingWith("open file"),
              Lines{"open file [Select Quake 3 executable] [Executables|*.exe] in []"});
  }
}

TEST_F(WelcomePageTest, BrowseStartsInGameDirAndCancelChangesNothing) {
  work_.registered_dir = "C:\\Games\\Quake3";
  Enter();
  // Scripts a cancelled dialog: the page returns before touching the box, so the open-file call is
  // the only one recorded and game_dir is unchanged.
  ScriptOpenFileAnswer(nullptr, 0);
  ClearRecordedCalls();
  Press(CONTROL_BROWSE);
  EXPECT_EQ(Calls(), Lines{"open file [Select Quake 3 executable] [Executables|*.exe] in [C:\\Games\\Quake3]"});
  EXPECT_STREQ(state_->game_dir, "C:\\Games\\Quake3");
}

TEST_F(WelcomePageTest, ClosingEndsTheProgramAndUnknownMessagesAreNotHandled) {
  Enter();
  // Close is handled and asks the program to exit with code 0.
  EXPECT_NE(SendPageMessage(Page(), PAGE_MSG_CLOSE, 0, 0), 0);
  EXPECT_EQ(RequestedExitCode(), 0);
  // An unknown command is still reported as handled while doing nothing.
  EXPECT_NE(SendPageMessage(Page(), PAGE_MSG_COMMAND, 4242, 0), 0);
  EXPECT_EQ(SendPageMessage(Page(), 0x0200, 0, 0), 0);  // a mouse move
}

}  // namespace
#endif
