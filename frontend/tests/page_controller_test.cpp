// SetPage's order of steps, its two failure boxes and the entry function, on the
// recording stand-in pages.
#if !defined(_WIN32)
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/page_controller.h"
#include "frontend/page_controls.h"
#include "frontend/tests/page_fixture.h"
#include "platform/dialog.h"

namespace {

using Lines = std::vector<std::string>;

const std::string TITLE = "Zelnar Installer - Beta 1H Update";

// The recorded calls up to the first one that starts with stop (exclusive).
Lines CallsUntil(const Lines& calls, const std::string& stop) {
  Lines out;
  for (const std::string& c : calls) {
    if (c.compare(0, stop.size(), stop) == 0) break;
    out.push_back(c);
  }
  return out;
}

class SetPageTest : public PageTest {};

TEST_F(SetPageTest, FirstPageIsCreatedTitledAttachedShownThenEntered) {
  SetPage(state_.get(), PAGE_WELCOME);
  // Creation, title, record attached, shown: in that order, and no move for the first page.
  EXPECT_EQ(CallsUntil(Calls(), "range"), (Lines{"create 101", "title 101 " + TITLE, "attach 101", "show page 101"}));
  EXPECT_EQ(state_->current_page, PAGE_WELCOME);
  EXPECT_TRUE(IsPageLive(Page()));
  EXPECT_EQ(PageTitleOf(Page()), TITLE);
  // The enter step ran after current_page was set and the record was attached.
  EXPECT_EQ(work_.page_at_locate, PAGE_WELCOME);
  EXPECT_TRUE(work_.attached_at_locate);
}

TEST_F(SetPageTest, SameIdChangesNothingAndDoesNotEnterAgain) {
  SetPage(state_.get(), PAGE_WELCOME);
  WindowHandle first = Page();
  const size_t services_called = work_.order.size();
  ClearRecordedCalls();
  SetPage(state_.get(), PAGE_WELCOME);
  EXPECT_EQ(Calls(), Lines{});
  EXPECT_EQ(Page(), first);
  EXPECT_EQ(work_.order.size(), services_called);
}

TEST_F(SetPageTest, NextPageTakesTheOldPagesScreenRectangle) {
  SetPage(state_.get(), PAGE_WELCOME);
  WindowHandle old_page = Page();
  SetPageRectForTest(old_page, PageRect{12, 34, 430, 300});  // the user moved and resized it
  ClearRecordedCalls();
  SetPage(state_.get(), PAGE_LICENSE);
  EXPECT_EQ(CallsUntil(Calls(), "text"), (Lines{"destroy 101", "create 104", "title 104 " + TITLE,
                                                 "move 104 12 34 430 300", "attach 104", "show page 104"}));
  EXPECT_FALSE(IsPageLive(old_page));
  EXPECT_EQ(state_->current_page, PAGE_LICENSE);
  PageRect now{};
  ASSERT_TRUE(GetPageRect(Page(), &now));
  EXPECT_EQ(now.left, 12);
  EXPECT_EQ(now.bottom, 300);
}

TEST_F(SetPageTest, EnterStepRunsUnderTheLockHeldForTheWholeSwitch) {
  work_.check_lock_during_enter = true;
  SetPage(state_.get(), PAGE_WELCOME);
  EXPECT_TRUE(work_.locked_out_during_enter) << "another thread took the lock during the enter step";
  // Once SetPage has returned the lock is free again.
  EXPECT_TRUE(EventuallyTrue(*work_.lock_probe)) << "SetPage left the lock taken";
}

struct FailureCase {
  const char* name;
  int32_t page_id;          // the page asked for
  bool remove_template;     // its template cannot be created
  const char* system_text;  // scripted reason, or null for the stand-in's own
  std::string expected_box;
};

TEST_F(SetPageTest, FailuresShowTheirBoxEndTheLoopWithOneAndReleaseTheLock) {
  const FailureCase cases[] = {
      {"bad id", 105, false, nullptr, "box unowned warning [Zelnar Install] SetPage( 105 ): Bad dialog ID."},
      {"negative id", -3, false, nullptr, "box unowned warning [Zelnar Install] SetPage( -3 ): Bad dialog ID."},
      {"creation failed", PAGE_LICENSE, true, "Not enough memory resources are available to process this command.",
       "box unowned warning [Zelnar Install] SetPage( 104 ): Not enough memory resources are available to "
       "process this command."},
      {"creation failed, no reason", PAGE_LICENSE, true, "", "box unowned warning [Zelnar Install] SetPage( 104 ): "},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    SetPage(state_.get(), PAGE_WELCOME);
    WindowHandle old_page = Page();
    if (c.remove_template) RegisterPageTemplate(c.page_id, nullptr, -1);
    if (c.system_text != nullptr) ScriptSystemErrorText(c.system_text);
    ClearRecordedCalls();

    SetPage(state_.get(), c.page_id);

    const Lines calls = Calls();
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls.front(), "destroy 101");  // the old page is gone first
    EXPECT_EQ(calls[calls.size() - 2], c.expected_box);
    EXPECT_EQ(calls.back(), "quit 1");
    EXPECT_FALSE(IsPageLive(old_page));
    EXPECT_EQ(state_->page_window, nullptr);
    EXPECT_EQ(state_->current_page, PAGE_WELCOME);
    std::thread([lock_probe = work_.lock_probe, state = state_.get()] {
      LockState(state);
      *lock_probe = true;
      UnlockState(state);
    }).detach();
    EXPECT_TRUE(EventuallyTrue(*work_.lock_probe)) << "the failure path kept the lock";
  }
}

TEST_F(SetPageTest, MissingTemplateNamesTheSystemsReason) {
  RegisterPageTemplate(PAGE_WELCOME, nullptr, -1);
  SetPage(state_.get(), PAGE_WELCOME);
  EXPECT_EQ(CallsStartingWith("box"),
            Lines{"box unowned warning [Zelnar Install] SetPage( 101 ): The specified resource name cannot be found "
                  "in the image file."});
  EXPECT_EQ(state_->current_page, 0);
}

TEST_F(SetPageTest, EntryFunctionRegistersControlsShowsWelcomeAndReturnsZero) {
  work_.end_loop_on_locate = true;  // the user closes the page at once
  EXPECT_EQ(RunInstaller(nullptr), 0);
  const Lines calls = Calls();
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[0], "init controls");
  EXPECT_EQ(calls[1], "create 101");
  EXPECT_EQ(calls.back(), "minimise 101");  // the last page is minimised, not destroyed
}

TEST_F(SetPageTest, EntryFunctionReturnsZeroEvenWhenTheFirstPageFails) {
  RegisterPageTemplate(PAGE_WELCOME, nullptr, -1);
  EXPECT_EQ(RunInstaller(nullptr), 0);
  EXPECT_EQ(RequestedExitCode(), 1);
  EXPECT_EQ(CallsStartingWith("minimise"), Lines{});  // no page to minimise
}

}  // namespace
#endif
