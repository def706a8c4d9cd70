// The page test fixture: stand-in templates from the resource script and fake
// services that record instead of working.
#if !defined(_WIN32)
#include "frontend/tests/page_fixture.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "frontend/build_settings.h"
#include "frontend/page_controls.h"
#include "frontend/tests/rc_templates.h"
#include "platform/refresh.h"
#include "platform/resources.h"
#include "tests/support/test_support.h"

namespace {

const char* FakeLocate(InstallerState* state) {
  FakeWork& work = Work();
  work.order.push_back("locate");
  work.page_at_locate = state->current_page;
  work.attached_at_locate = PageData(state->page_window) == state;
  if (work.end_loop_on_locate) EndMessageLoop(0);
  if (work.check_lock_during_enter) {
    // Another thread tries the lock while the enter step runs; it must wait until
    // SetPage has finished. The pause only gives it the chance to get in wrongly.
    auto got_in = work.lock_probe;
    std::thread([state, got_in] {
      LockState(state);
      *got_in = true;
      UnlockState(state);
    }).detach();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    work.locked_out_during_enter = !*got_in;
  }
  return work.locate_result;
}

void FakeReadRegistry(InstallerState* state) {
  Work().order.push_back("registry");
  CopyString(state->game_dir, TEXT_CAPACITY, Work().registered_dir);
}

bool FakeIsGameDirectory(InstallerState* state) {
  Work().order.push_back("probe");
  Work().probed_dirs.push_back(state->game_dir);
  return Work().game_directory_answer;
}

void FakeDownloadUpdater(InstallerState*) { ++Work().updater_downloads; }

ThreadHandle FakeStartThread(ThreadRoutine routine, void*, ThreadPriority priority) {
  Work().order.push_back("thread");
  if (Work().thread_start_fails) return nullptr;
  Work().threads.push_back(StartedThread{routine, priority});
  static int token;
  return &token;
}

}  // namespace

bool EventuallyTrue(const std::atomic<bool>& flag) {
  // Only a fault keeps the flag unset; the bound just stops such a test from hanging.
  for (int i = 0; i < 1000 && !flag; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return flag;
}

FakeWork& Work() {
  static FakeWork work;
  return work;
}

uint32_t FakeSearchThread(void*) { return 0; }
uint32_t FakeIntegrityThread(void*) { return 0; }
uint32_t FakeInstallWorker(void*) { return 0; }

void PageTest::SetUp() {
  work_ = FakeWork{};
  ResetPageStandIn();
  ClearTextResources();
  RunPendingRefreshes();
  const RcScript script = LoadInstallerScript();
  ASSERT_EQ(script.error, "");
  RegisterScriptTemplates(script);
  Services() = PageServices{FakeLocate,        FakeReadRegistry,  FakeIsGameDirectory, FakeSearchThread,
                            FakeIntegrityThread, FakeInstallWorker, FakeDownloadUpdater, FakeStartThread};
  state_ = MakeState();
}

void PageTest::TearDown() {
  ResetPageStandIn();
  RunPendingRefreshes();  // drops whatever was posted to pages that are gone
  Services() = DefaultServices();
}

std::vector<std::string> PageTest::Calls() const {
  std::vector<std::string> calls;
  for (int32_t i = 0; i < RecordedCallCount(); ++i) calls.emplace_back(RecordedCall(i));
  return calls;
}

std::vector<std::string> PageTest::CallsStartingWith(const std::string& prefix) const {
  std::vector<std::string> calls;
  for (const std::string& call : Calls()) {
    if (call.compare(0, prefix.size(), prefix) == 0) calls.push_back(call);
  }
  return calls;
}

int PageTest::Pump() { return RunPendingRefreshes(); }

void PageTest::Press(int32_t control) { SendPageMessage(Page(), PAGE_MSG_COMMAND, static_cast<uintptr_t>(control), 0); }

void PageTest::TypeDirectory(const std::string& text) { SetControlText(Page(), CONTROL_GAME_DIR, text.c_str()); }

bool PageTest::Started(ThreadRoutine routine) const {
  for (const StartedThread& t : work_.threads) {
    if (t.routine == routine) return true;
  }
  return false;
}
#endif
