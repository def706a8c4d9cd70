// The install worker: its phase sequences and notifications with stand-in steps,
// whole runs with the real steps on hand-made archives, and the clean-up of
// "_install" over temporary trees.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "desktop/shortcuts.h"
#include "platform/directory.h"
#include "platform/refresh.h"
#include "platform/registry.h"
#include "tests/support/rar_builder.h"
#include "tests/support/test_support.h"
#include "workers/extraction_callbacks.h"
#include "workers/install_worker.h"

namespace {
namespace fs = std::filesystem;

// Returns generic relative paths. Real directories get a trailing "/" and links do not. Errors are
// ignored, so a missing root gives an empty set.
std::set<std::string> FilesBelow(const fs::path& root) {
  std::set<std::string> names;
  std::error_code ignored;
  // Incrementing with an error_code keeps an unreadable entry from throwing mid-walk.
  for (auto it = fs::recursive_directory_iterator(root, ignored); it != fs::recursive_directory_iterator();
       it.increment(ignored)) {
    std::string relative = fs::relative(it->path(), root).generic_string();
    if (it->is_directory() && !it->is_symlink()) relative += "/";
    names.insert(relative);
  }
  return names;
}

// ---- phase sequences with stand-in steps ----

// What the stand-ins saw; one record per test, reached through a static pointer
// because the steps are plain functions.
struct Observed {
  std::vector<std::string> calls;   // step names in call order
  std::vector<int32_t> phases;      // phase read under the lock (from another thread) at each call
  std::vector<int32_t> posts;       // refresh values delivered to the page
  std::string stream_head;          // first bytes the extraction step read
  std::string cleanup_path;         // path given to the clean-up
  const char* extract_error = nullptr;    // added by the extraction step when set
  const char* shortcut_error = nullptr;   // added by the shortcut step when set
  bool abort_in_shortcuts = false;        // the user presses Abort during phase 1
  InstallerState* state = nullptr;
};
Observed* g_observed = nullptr;

// Reads phase from another thread: proves the worker released the lock for the call.
void Note(const char* call) {
  InstallerState* state = g_observed->state;
  int32_t phase = -1;
  // The reader thread must take the lock. Had the worker called the step while holding it, this
  // join would never return.
  std::thread reader([&] {
    LockState(state);
    phase = state->phase;
    UnlockState(state);
  });
  reader.join();
  g_observed->calls.push_back(call);
  g_observed->phases.push_back(phase);
}

void FakeExtract(FILE* stream, InstallerState* state) {
  Note("extract");
  char head[8] = "";
  const size_t got = std::fread(head, 1, 7, stream);
  g_observed->stream_head.assign(head, got);
  std::fclose(stream);
  // The error is added under the lock, just as a real extraction failure would be recorded.
  if (g_observed->extract_error != nullptr) {
    LockState(state);
    AddError(state, "zelnar\\a.pk3", g_observed->extract_error);
    UnlockState(state);
  }
}

void FakeShortcuts(InstallerState* state) {
  Note("shortcuts");
  LockState(state);
  if (g_observed->shortcut_error != nullptr) AddError(state, nullptr, g_observed->shortcut_error);
  // This copies the page's Abort, which sets abort_requested and PHASE_DONE together.
  if (g_observed->abort_in_shortcuts) {
    state->abort_requested = 1;
    state->phase = PHASE_DONE;
  }
  UnlockState(state);
}

void FakeCheck(InstallerState* state) {
  Note("check");
  LockState(state);
  // UPDATE_CURRENT marks that the check step ran.
  state->update_status = UPDATE_CURRENT;
  UnlockState(state);
}

void FakeCleanup(char* path) {
  Note("cleanup");
  g_observed->cleanup_path = path;
}

#if !defined(_WIN32)
void RecordPost(WindowHandle, int32_t value, void* context) {
  static_cast<Observed*>(context)->posts.push_back(value);
}
#endif

// Win32 delivers refreshes as window messages, which these tests have no window
// for: there the posts are not counted.
bool CountsPosts() {
#if defined(_WIN32)
  return false;
#else
  return true;
#endif
}

class InstallSequenceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    state_ = MakeState();
    observed_.state = state_.get();
    g_observed = &observed_;
    // The installer image: 16 bytes of something else, then the archive's first bytes.
    image_ = dir_.path() / "setup.exe";
    // "MZ-not-an-archive" is 17 characters, so an archive_offset of 17 starts the stream at
    // "Rar!".
    WriteFileText(image_, "MZ-not-an-archiveRar!\x1a\x07");
    CopyString(state_->exe_path, TEXT_CAPACITY, image_.string().c_str());
    state_->archive_offset = 17;
    CopyString(state_->game_dir, TEXT_CAPACITY, "C:\\Game");
#if !defined(_WIN32)
    // The record's address serves as the window token for the registered refresh target.
    state_->page_window = &observed_;
    RegisterRefreshTarget(&observed_, RecordPost, &observed_);
#endif
  }
  void TearDown() override {
#if !defined(_WIN32)
    UnregisterRefreshTarget(&observed_);
#endif
    g_observed = nullptr;
  }
  void Run() {
    RunInstall(state_.get(), InstallSteps{FakeExtract, FakeShortcuts, FakeCheck, FakeCleanup});
#if !defined(_WIN32)
    RunPendingRefreshes();
#endif
  }

  TempDir dir_;
  fs::path image_;
  Observed observed_;
  std::unique_ptr<InstallerState> state_;
};

TEST_F(InstallSequenceTest, PhaseSequences) {
  struct Case {
    const char* name;
    // Stored in update_status before the run; a non-zero value asks for the online check.
    int32_t check_online;
    const char* extract_error;
    const char* shortcut_error;
    std::vector<std::string> calls;
    std::vector<int32_t> phases;
    // In every case the number of posts equals the number of steps called.
    size_t posts;
  } cases[] = {
      {"online check asked for", 1, nullptr, nullptr, {"extract", "shortcuts", "check", "cleanup"}, {0, 1, 2, 3}, 4},
      {"online check not asked for", 0, nullptr, nullptr, {"extract", "shortcuts", "cleanup"}, {0, 1, 3}, 3},
      {"extraction failed", 1, "Unable to open file for writing.", nullptr, {"extract"}, {0}, 1},
      {"shortcut error does not stop the rest", 1, nullptr, "Unable to get shell folders",
       {"extract", "shortcuts", "check", "cleanup"}, {0, 1, 2, 3}, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Resetting the record also clears state, so it is set again right after.
    observed_ = Observed{};
    observed_.state = state_.get();
    observed_.extract_error = c.extract_error;
    observed_.shortcut_error = c.shortcut_error;
    state_->error_text[0] = '\0';
    state_->update_status = c.check_online;
    // A phase other than extraction shows the worker sets its own first phase.
    state_->phase = PHASE_SHORTCUTS;  // anything: the worker starts from PHASE_EXTRACT
    Run();
    EXPECT_EQ(observed_.calls, c.calls);
    EXPECT_EQ(observed_.phases, c.phases);
    EXPECT_EQ(state_->phase, PHASE_DONE);
    if (CountsPosts()) {
      EXPECT_EQ(observed_.posts, std::vector<int32_t>(c.posts, 0));
    }
    // Extraction is always the first step, so every case reads the archive's first bytes.
    EXPECT_EQ(observed_.stream_head, "Rar!\x1a\x07");
    EXPECT_EQ(state_->update_status, c.check_online == 0 ? 0 : c.extract_error != nullptr ? 1 : UPDATE_CURRENT);
  }
}

TEST_F(InstallSequenceTest, CleanupGetsTheInstallDirectoryOfTheGame) {
  Run();
  // The clean-up path is game_dir with "/_install" appended, giving "C:\Game/_install".
  EXPECT_EQ(observed_.cleanup_path, "C:\\Game/_install");
}

TEST_F(InstallSequenceTest, ImageThatCannotBeOpenedSkipsEverything) {
  for (const char* exe : {"", "missing-setup.exe"}) {
    SCOPED_TRACE(exe);
    observed_ = Observed{};
    observed_.state = state_.get();
    const std::string path = exe[0] == '\0' ? std::string() : (dir_.path() / exe).string();
    CopyString(state_->exe_path, TEXT_CAPACITY, path.c_str());
    // An earlier report is replaced, not extended: the text carries no header.
    CopyString(state_->error_text, ERROR_CAPACITY, "Errors have occurred: \nold");
    state_->update_status = 1;
    Run();
    // The report is replaced by the plain message without the header. No step runs, and one post
    // still tells the page the run is done.
    EXPECT_STREQ(state_->error_text, "Unable to open application/access archive.");
    EXPECT_TRUE(observed_.calls.empty());
    EXPECT_EQ(state_->phase, PHASE_DONE);
    if (CountsPosts()) {
      EXPECT_EQ(observed_.posts, std::vector<int32_t>{0});
    }
  }
}

TEST_F(InstallSequenceTest, AbortAfterTheExtractionDoesNotStopTheLaterPhases) {
  // The abort arrives after extraction, so shortcuts, check and clean-up still run.
  observed_.abort_in_shortcuts = true;
  state_->update_status = 1;
  Run();
  EXPECT_EQ(observed_.calls, (std::vector<std::string>{"extract", "shortcuts", "check", "cleanup"}));
  // The page's PHASE_DONE is overwritten at the worker's next step.
  EXPECT_EQ(observed_.phases, (std::vector<int32_t>{0, 1, 2, 3}));
  EXPECT_EQ(state_->phase, PHASE_DONE);
}

TEST_F(InstallSequenceTest, FullLengthGameDirectoryIsNeverCleanedUnderACutName) {
  // The name is 1019 characters, and appending "/_install" would make 1028, past the 1023 that
  // fit. The clean-up step is therefore never called.
  const std::string long_dir(TEXT_CAPACITY - 5, 'g');
  CopyString(state_->game_dir, TEXT_CAPACITY, long_dir.c_str());
  Run();
  EXPECT_EQ(observed_.calls, (std::vector<std::string>{"extract", "shortcuts"}));
  EXPECT_EQ(state_->phase, PHASE_DONE);
}

// ---- clean-up ----

// Wine reports files whose names begin with a dot as hidden, which Windows does
// not; where that happens such a file is hidden and stays like any hidden file.
bool DotFilesLookHidden(const fs::path& folder) {
  // A probe file is written and read back through the same directory scan the clean-up uses, then
  // removed.
  WriteFileText(folder / ".probe", "x");
  bool hidden = false;
  struct DirectoryEntry entry;  // the rar builder has a function of this name
  const std::string pattern = folder.string() + "\\*";
  DirectoryScan scan = FindFirstEntry(pattern.c_str(), &entry);
  for (bool more = scan != nullptr; more; more = FindNextEntry(scan, &entry)) {
    if (std::strcmp(entry.name, ".probe") == 0) hidden = (entry.attributes & ATTR_HIDDEN) != 0;
  }
  CloseDirectoryScan(scan);
  fs::remove(folder / ".probe");
  return hidden;
}

class CleanupTest : public ::testing::Test {
 protected:
  void TearDown() override { ClearTestAttributes(); }
  // The path goes through a TEXT_CAPACITY buffer because DeleteFilesInTree takes a writable char*.
  void Clean(const std::string& installer_path) {
    char path[TEXT_CAPACITY];
    CopyString(path, TEXT_CAPACITY, installer_path.c_str());
    DeleteFilesInTree(path);
  }
  TempDir dir_;
};

TEST_F(CleanupTest, DeletesFilesAndKeepsDirectories) {
  const fs::path install = dir_.path() / "_install";
  MakeTree(install, {"a", "b", "x/c", "x/y/", ".keep", "x/.keep", "hidden", "x/system", "..."});
  SetTestAttributes((install.string() + "\\hidden").c_str(), ATTR_HIDDEN);
  SetTestAttributes((install.string() + "\\x\\system").c_str(), ATTR_SYSTEM);
  // Hidden and system files stay, and so do the directories. Plain files go, including "..." and,
  // where not reported as hidden, the dot files.
  std::set<std::string> kept = {"hidden", "x/", "x/system", "x/y/"};
  if (DotFilesLookHidden(dir_.path())) kept.insert({".keep", "x/.keep"});
  Clean(dir_.str() + "/_install");
  EXPECT_EQ(FilesBelow(install), kept);
}

TEST_F(CleanupTest, HiddenDirectoriesAreNotEntered) {
  const fs::path install = dir_.path() / "_install";
  MakeTree(install, {"keep/inside", "gone"});
  SetTestAttributes((install.string() + "\\keep").c_str(), ATTR_HIDDEN);
  // A trailing backslash on the path is accepted.
  Clean(install.string() + "\\");
  SetTestAttributes((install.string() + "\\keep").c_str(), 0);
  EXPECT_EQ(FilesBelow(install), (std::set<std::string>{"keep/", "keep/inside"}));
}

TEST_F(CleanupTest, MissingDirectoryIsNothingToDo) {
  MakeTree(dir_.path(), {"game/quake3.exe"});
  // A missing "_install" leaves the tree exactly as it was.
  Clean(dir_.str() + "\\game/_install");
  EXPECT_EQ(FilesBelow(dir_.path()), (std::set<std::string>{"game/", "game/quake3.exe"}));
}

#if defined(_WIN32)
TEST_F(CleanupTest, ReadOnlyFilesStay) {
  const fs::path install = dir_.path() / "_install";
  MakeTree(install, {"locked", "free"});
  SetTestAttributes((install.string() + "\\locked").c_str(), ATTR_READONLY);
  // A read-only file is not deleted.
  Clean(install.string());
  SetTestAttributes((install.string() + "\\locked").c_str(), 0);
  EXPECT_EQ(FilesBelow(install), (std::set<std::string>{"locked"}));
}
#else
TEST_F(CleanupTest, LinksAreRemovedWithoutTouchingWhatTheyPointAt) {
  const fs::path install = dir_.path() / "_install";
  MakeTree(install, {"a"});
  MakeTree(dir_.path() / "precious", {"file", "sub/file"});
  fs::create_directory_symlink(dir_.path() / "precious", install / "dir-link");
  fs::create_symlink(dir_.path() / "precious" / "file", install / "file-link");
  fs::create_directory_symlink(install, install / "loop");
  // Links are removed as entries. The folder they point at keeps its files, and the loop link is
  // not followed.
  Clean(install.string());
  EXPECT_TRUE(FilesBelow(install).empty());
  EXPECT_EQ(FilesBelow(dir_.path() / "precious"), (std::set<std::string>{"file", "sub/", "sub/file"}));
}
#endif

#if !defined(_WIN32)
// Windows cannot enumerate a path this long through the ANSI calls at all.
TEST_F(CleanupTest, NamesThatDoNotFitTheBufferAreLeftAlone) {
  // The directory's path takes most of the buffer, so the longer name cannot be
  // written whole. Cut, it would name its hidden twin, which must stay.
  fs::path deep = dir_.path();
  std::string installer = dir_.str();
  // 100-character parts are added until the path comes within 120 characters of TEXT_CAPACITY.
  while (installer.size() < static_cast<size_t>(TEXT_CAPACITY) - 120) {
    deep /= std::string(100, 'd');
    installer += "\\" + std::string(100, 'd');
  }
  // The name is chosen so that installer, a backslash and fits come to TEXT_CAPACITY - 1
  // characters, exactly filling the buffer. fits + "x" is one character too long to be written.
  const std::string fits(TEXT_CAPACITY - 1 - installer.size() - 1, 'f');
  fs::create_directories(deep);
  WriteFileText(deep / fits, "hidden twin");
  WriteFileText(deep / (fits + "x"), "too long");
  WriteFileText(deep / "short", "x");
  // The hidden twin must stay as hidden, the over-long name stays because it cannot be named
  // whole, and "short" is deleted.
  SetTestAttributes((installer + "\\" + fits).c_str(), ATTR_HIDDEN);
  Clean(installer);
  SetTestAttributes((installer + "\\" + fits).c_str(), 0);
  EXPECT_TRUE(fs::exists(deep / fits));
  EXPECT_TRUE(fs::exists(deep / (fits + "x")));
  EXPECT_FALSE(fs::exists(deep / "short"));
}

#endif

// ---- whole runs with the real steps ----

class InstallRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    state_ = MakeState();
    game_ = dir_.path() / "game";
    fs::create_directories(game_);
    CopyString(state_->game_dir, TEXT_CAPACITY, game_.string().c_str());
    state_->desktop_shortcuts = 1;
    state_->menu_shortcuts = 1;
    fs::create_directories(dir_.path() / "Desktop");
    fs::create_directories(dir_.path() / "Programs");
    // The current shell-folder values are saved, then pointed at temporary folders. TearDown
    // writes the saved values back, or deletes the ones that were absent.
    RegistryKey key = OpenMachineKey(SHELL_FOLDERS_KEY);
    had_desktop_ = QueryKeyString(key, COMMON_DESKTOP_VALUE, old_desktop_, sizeof old_desktop_) == 1;
    had_programs_ = QueryKeyString(key, COMMON_PROGRAMS_VALUE, old_programs_, sizeof old_programs_) == 1;
    CloseMachineKey(key);
    WriteMachineString(SHELL_FOLDERS_KEY, COMMON_DESKTOP_VALUE, (dir_.path() / "Desktop").string().c_str());
    WriteMachineString(SHELL_FOLDERS_KEY, COMMON_PROGRAMS_VALUE, (dir_.path() / "Programs").string().c_str());
  }
  void TearDown() override {
    if (had_desktop_) WriteMachineString(SHELL_FOLDERS_KEY, COMMON_DESKTOP_VALUE, old_desktop_);
    if (had_programs_) WriteMachineString(SHELL_FOLDERS_KEY, COMMON_PROGRAMS_VALUE, old_programs_);
    if (!had_desktop_) DeleteMachineValue(SHELL_FOLDERS_KEY, COMMON_DESKTOP_VALUE);
    if (!had_programs_) DeleteMachineValue(SHELL_FOLDERS_KEY, COMMON_PROGRAMS_VALUE);
  }
  // An image of some leading bytes followed by the archive.
  void PlaceImage(const Bytes& archive) {
    // 300 'M' bytes come first, so archive_offset is 300 and archive_size is the archive's length.
    Bytes image(300 + archive.size(), 'M');
    std::copy(archive.begin(), archive.end(), image.begin() + 300);
    WriteFileBytes(dir_.path() / "setup.exe", image);
    CopyString(state_->exe_path, TEXT_CAPACITY, (dir_.path() / "setup.exe").string().c_str());
    state_->archive_offset = 300;
    state_->archive_size = static_cast<int32_t>(archive.size());
  }

  TempDir dir_;
  fs::path game_;
  std::unique_ptr<InstallerState> state_;
  bool had_desktop_ = false;
  bool had_programs_ = false;
  char old_desktop_[TEXT_CAPACITY] = "";
  char old_programs_[TEXT_CAPACITY] = "";
};

TEST_F(InstallRunTest, CleanRunExtractsLinksAndCleansUp) {
  MakeTree(game_ / "_install", {"a", "b", "x/c", ".keep"});
  PlaceImage(BuildArchive({StoredFile("zelnar\\readme.html", PatternBytes(5000)),
                           StoredFile("zelnar\\zelnar.ico", PatternBytes(70, 2))}));
  InstallWorker(state_.get());
  EXPECT_STREQ(state_->error_text, "");
  EXPECT_EQ(state_->phase, PHASE_DONE);
  EXPECT_EQ(ReadFileBytes(game_ / "zelnar" / "readme.html"), PatternBytes(5000));
  EXPECT_TRUE(fs::exists(dir_.path() / "Programs" / "Zelnar" / "Play Zelnar.lnk"));
  EXPECT_TRUE(fs::exists(dir_.path() / "Desktop" / "Update Zelnar.url"));
  std::set<std::string> kept = {"x/"};
  // The dot file survives only where the file system reports it as hidden.
  if (DotFilesLookHidden(dir_.path())) kept.insert(".keep");
  EXPECT_EQ(FilesBelow(game_ / "_install"), kept);
}

TEST_F(InstallRunTest, DamagedArchiveSkipsShortcutsAndCleanup) {
  MakeTree(game_ / "_install", {"a"});
  PlaceImage(Bytes{'n', 'o', 't', ' ', 'r', 'a', 'r', ' ', 'a', 't', ' ', 'a', 'l', 'l'});
  InstallWorker(state_.get());
  // A damaged archive gets a report with the header. Shortcuts and clean-up are skipped, so
  // "_install" and both folders stay as they were.
  EXPECT_EQ(std::string(state_->error_text), "Errors have occurred: \nNot a RAR file.");
  EXPECT_EQ(state_->phase, PHASE_DONE);
  EXPECT_TRUE(fs::exists(game_ / "_install" / "a"));
  EXPECT_TRUE(fs::is_empty(dir_.path() / "Desktop"));
  EXPECT_TRUE(fs::is_empty(dir_.path() / "Programs"));
}

TEST_F(InstallRunTest, OffsetPastTheEndIsAnUnreadableArchive) {
  PlaceImage(BuildArchive({StoredFile("zelnar\\a.txt", PatternBytes(10))}));
  // A negative offset leads to the same message as an image that cannot be opened.
  state_->archive_offset = -5;
  InstallWorker(state_.get());
  EXPECT_STREQ(state_->error_text, "Unable to open application/access archive.");
}

}  // namespace
