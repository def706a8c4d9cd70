// A page test: fresh stand-in pages made from the installer's resource script,
// a fresh record, and recording stand-ins for the work the pages start.
#pragma once
#if !defined(_WIN32)

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "frontend/page_controller.h"
#include "frontend/page_services.h"
#include "frontend/state.h"
#include "platform/dialog.h"

struct StartedThread {
  ThreadRoutine routine;    // what the page asked to run
  ThreadPriority priority;  // at which priority
};

// What the recording services saw and what they answer; one per test.
struct FakeWork {
  const char* locate_result = nullptr;       // null = archive found
  const char* registered_dir = "";           // what the registry holds
  bool game_directory_answer = true;         // IsGameDirectory's answer
  bool thread_start_fails = false;           // StartThread returns null
  std::vector<std::string> probed_dirs;      // game_dir at each IsGameDirectory call
  std::vector<StartedThread> threads;        // every thread start, in order
  int updater_downloads = 0;                 // DownloadUpdater calls
  std::vector<std::string> order;            // names of the services in call order
  int32_t page_at_locate = 0;                // current_page when the enter step ran
  bool attached_at_locate = false;           // the page carried the record by then
  bool end_loop_on_locate = false;           // ask for the end of the loop from the enter step
  bool locked_out_during_enter = false;      // another thread could not take the lock meanwhile
  bool check_lock_during_enter = false;      // run that check
  // Set by the probing thread once it got the lock; shared because it outlives the call.
  std::shared_ptr<std::atomic<bool>> lock_probe = std::make_shared<std::atomic<bool>>(false);
};

// Waits (up to a generous bound) until flag is set; false if it never was.
bool EventuallyTrue(const std::atomic<bool>& flag);

// The fakes' shared answers and recordings, reset by every PageTest.
FakeWork& Work();

class PageTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Recorded calls since the last ClearRecordedCalls, in order.
  std::vector<std::string> Calls() const;
  // The recorded calls that start with prefix.
  std::vector<std::string> CallsStartingWith(const std::string& prefix) const;
  // Runs queued refreshes, as the message loop would.
  int Pump();
  // WM_COMMAND from control id to the current page.
  void Press(int32_t control);
  // The user types into the directory box: its text changes and it notifies.
  void TypeDirectory(const std::string& text);
  bool Started(ThreadRoutine routine) const;

  WindowHandle Page() const { return state_->page_window; }

  std::unique_ptr<InstallerState> state_;  // the record under test
  FakeWork& work_ = Work();                // answers and recordings of the fakes
};

// Thread routines the fakes hand out; they are never run.
uint32_t FakeSearchThread(void* state);
uint32_t FakeIntegrityThread(void* state);
uint32_t FakeInstallWorker(void* state);

#endif
