// The licence page (resource text, Accept, Abort Install) and the finish page
// (outcome texts in their order, readme box, web site, update button).
#if !defined(_WIN32)
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/build_settings.h"
#include "frontend/finish_page.h"
#include "frontend/page_controls.h"
#include "frontend/tests/page_fixture.h"
#include "platform/refresh.h"
#include "platform/resources.h"

namespace {

using Lines = std::vector<std::string>;

class LicensePageTest : public PageTest {};

struct LicenseCase {
  const char* name;
  std::string bytes;  // resource contents; "<none>" = no resource
  std::string expected;
};

TEST_F(LicensePageTest, ShowsTheTextResourceUpToItsEndOrFirstZeroByte) {
  // The zero-byte row is built with an explicit length of 14: 7 characters of terms, the zero
  // byte, then "hidden" (6). The page must stop at the zero byte, so "hidden" never shows.
  const LicenseCase cases[] = {
      {"whole text", "Terms\r\nMore terms\r\n", "Terms\r\nMore terms\r\n"},
      {"zero byte ends it", std::string("Terms\r\n\0hidden", 14), "Terms\r\n"},
      {"empty resource", "", ""},
      {"no resource", "<none>", ""},
  };
  for (const LicenseCase& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    if (c.bytes != "<none>") {
      // The size is passed explicitly, so bytes after an embedded zero still reach the resource.
      RegisterTextResource(RESOURCE_LICENSE_TEXT, "TEXT", c.bytes.data(), static_cast<int32_t>(c.bytes.size()));
    }
    SetPage(state_.get(), PAGE_LICENSE);
    EXPECT_EQ(ControlTextOf(Page(), CONTROL_LICENSE_TEXT), c.expected);
  }
}

// Abort and the close control both end the program with code 0. Accept only moves on, so the exit
// code stays -1, as no exit was asked for. The resets between steps keep one press's exit request
// from reaching the next check.
TEST_F(LicensePageTest, AcceptStartsTheInstallAndTheOtherWaysOutEndTheProgram) {
  SetPage(state_.get(), PAGE_LICENSE);
  EXPECT_EQ(SendPageMessage(Page(), PAGE_MSG_COMMAND, CONTROL_ABORT, 0), 0);
  EXPECT_EQ(RequestedExitCode(), 0);
  TearDown();
  SetUp();
  SetPage(state_.get(), PAGE_LICENSE);
  EXPECT_EQ(SendPageMessage(Page(), PAGE_MSG_CLOSE, 0, 0), 0);
  EXPECT_EQ(RequestedExitCode(), 0);
  TearDown();
  SetUp();
  SetPage(state_.get(), PAGE_LICENSE);
  EXPECT_EQ(SendPageMessage(Page(), PAGE_MSG_COMMAND, CONTROL_ACCEPT, 0), 0);
  EXPECT_EQ(state_->current_page, PAGE_PROGRESS);
  EXPECT_EQ(RequestedExitCode(), -1);
}

class FinishPageTest : public PageTest {
 protected:
  // Settings() is shared by every test, so it is saved here and restored in TearDown. Otherwise
  // the host and URL written below would leak into later tests.
  void SetUp() override {
    PageTest::SetUp();
    saved_settings_ = Settings();
    CopyString(Settings().website_host, sizeof Settings().website_host, "www.zelnar.example");
    CopyString(Settings().website_url, sizeof Settings().website_url, "http://www.zelnar.example/");
    // The readme path on this page is built from game_dir, as the close test expects.
    CopyString(state_->game_dir, TEXT_CAPACITY, "C:\\Games\\Quake3");
  }
  void TearDown() override {
    Settings() = saved_settings_;
    PageTest::TearDown();
  }
  BuildSettings saved_settings_;  // restored after each test
};

struct OutcomeCase {
  const char* name;
  const char* error_text;
  int32_t abort_requested;
  int32_t update_status;
  std::string expected_text;
  FinishOutcome expected_outcome;
};

// A non-empty error report beats an abort, and an abort beats any update status. The unknown
// status 9 falls back to the unchecked text. The current-version text ends with the website host
// and a full stop.
TEST_F(FinishPageTest, OutcomeTextsInTheirOrderOfPrecedence) {
  const std::string report = "Errors have occurred: \nzelnar\\a.pk3: Unable to create file.";
  const std::string current = std::string(FINISH_CURRENT_TEXT) + "www.zelnar.example.";
  const OutcomeCase cases[] = {
      {"report beats abort", report.c_str(), 1, UPDATE_CURRENT, report, FINISH_ERRORS},
      {"report alone", report.c_str(), 0, UPDATE_REQUIRED, report, FINISH_ERRORS},
      {"aborted", "", 1, UPDATE_CURRENT, FINISH_ABORTED_TEXT, FINISH_ABORTED},
      {"unchecked", "", 0, UPDATE_UNCHECKED, FINISH_UNCHECKED_TEXT, FINISH_UNCHECKED},
      {"current", "", 0, UPDATE_CURRENT, current, FINISH_CURRENT},
      {"required", "", 0, UPDATE_REQUIRED, FINISH_REQUIRED_TEXT, FINISH_REQUIRED},
      {"no such status", "", 0, 9, FINISH_UNCHECKED_TEXT, FINISH_UNCHECKED},
  };
  for (const OutcomeCase& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    // Copying "" leaves error_text empty, which the record treats as "no error".
    CopyString(state_->error_text, ERROR_CAPACITY, c.error_text);
    state_->abort_requested = c.abort_requested;
    state_->update_status = c.update_status;
    // The buffer matches error_text's capacity, since the report is passed through whole.
    char text[ERROR_CAPACITY];
    EXPECT_EQ(ChooseFinishOutcome(state_.get(), text, ERROR_CAPACITY), c.expected_outcome);
    EXPECT_EQ(text, c.expected_text);

    SetPage(state_.get(), PAGE_FINISH);
    EXPECT_EQ(ControlTextOf(Page(), CONTROL_OUTCOME), c.expected_text);
    // The readme box is both ticked and visible exactly for the outcomes OffersReadme accepts.
    const bool completion = OffersReadme(c.expected_outcome);
    EXPECT_EQ(IsControlChecked(Page(), CONTROL_OPEN_README), completion);
    EXPECT_EQ(IsControlVisibleNow(Page(), CONTROL_OPEN_README), completion);
  }
}

TEST_F(FinishPageTest, TheFixedTextsAreExact) {
  // Typos and wording belong to the product; they must not drift.
  EXPECT_EQ(std::string(FINISH_ABORTED_TEXT),
            "Installation has been aborted.\r\n\r\nYou cannot play Zelnar until the installation has been completed.");
  // The first 28 characters are "Installation is complete!" (25) followed by "\r\n\r".
  EXPECT_EQ(std::string(FINISH_UNCHECKED_TEXT).substr(0, 28), "Installation is complete!\r\n\r");
  EXPECT_NE(std::string(FINISH_UNCHECKED_TEXT).find("invoking the 'Update Zelnar' icon on your desktop. Note that "
                                                    "you'll need to be connected"),
            std::string::npos);
  EXPECT_NE(std::string(FINISH_REQUIRED_TEXT).find("clicking the button below, or by invoking"), std::string::npos);
  EXPECT_NE(std::string(FINISH_CURRENT_TEXT).find("double-click the 'Update Zelnar' icon on your desktop, or visit "),
            std::string::npos);
}

struct CloseCase {
  const char* name;
  bool by_close_control;  // the window's close control rather than Finish
  bool readme_ticked;
  Lines expected;
};

TEST_F(FinishPageTest, FinishAndCloseOpenTheReadmeWhenTickedThenEnd) {
  const std::string readme = "shell open file://C:\\Games\\Quake3\\zelnar\\readme.html";
  const CloseCase cases[] = {
      {"Finish, ticked", false, true, {readme, "quit 0"}},
      {"close, ticked", true, true, {readme, "quit 0"}},
      {"Finish, unticked", false, false, {"quit 0"}},
      {"close, unticked", true, false, {"quit 0"}},
  };
  for (const CloseCase& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    SetPage(state_.get(), PAGE_FINISH);
    CheckControl(Page(), CONTROL_OPEN_README, c.readme_ticked);
    // Clearing here leaves only the calls caused by the button, not those from building the page.
    ClearRecordedCalls();
    const intptr_t result = c.by_close_control ? SendPageMessage(Page(), PAGE_MSG_CLOSE, 0, 0)
                                               : SendPageMessage(Page(), PAGE_MSG_COMMAND, CONTROL_FINISH, 0);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(Calls(), c.expected);
  }
}

// Only the web site button records a shell call. Each update press calls DownloadUpdater once, so
// two presses give 2 downloads, and neither button leaves the page or asks for an exit.
TEST_F(FinishPageTest, WebSiteAndUpdateButtonsKeepThePage) {
  SetPage(state_.get(), PAGE_FINISH);
  ClearRecordedCalls();
  SendPageMessage(Page(), PAGE_MSG_COMMAND, CONTROL_WEBSITE, 0);
  SendPageMessage(Page(), PAGE_MSG_COMMAND, CONTROL_CHECK_UPDATES, 0);
  SendPageMessage(Page(), PAGE_MSG_COMMAND, CONTROL_CHECK_UPDATES, 0);
  EXPECT_EQ(Calls(), Lines{"shell open http://www.zelnar.example/"});
  EXPECT_EQ(work_.updater_downloads, 2);
  EXPECT_EQ(RequestedExitCode(), -1);
  EXPECT_EQ(state_->current_page, PAGE_FINISH);
}

// The outcome text is chosen when the page is entered. Setting abort_requested and delivering a
// refresh afterwards leaves the shown text as it was.
TEST_F(FinishPageTest, RefreshesDoNotChangeTheChosenText) {
  SetPage(state_.get(), PAGE_FINISH);
  const std::string shown = ControlTextOf(Page(), CONTROL_OUTCOME);
  state_->abort_requested = 1;
  PostRefresh(Page(), 0);
  Pump();
  EXPECT_EQ(ControlTextOf(Page(), CONTROL_OUTCOME), shown);
}

}  // namespace
#endif
