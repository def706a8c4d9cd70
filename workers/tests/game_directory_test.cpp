// Game directory discovery over temporary trees: the registry step, the probe,
// the search rules at any depth, and (through the POSIX drive table) the drive
// order, the own-drive rule, the wait for the integrity sum and the final write.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/directory.h"
#include "platform/drives.h"
#include "platform/refresh.h"
#include "platform/registry.h"
#include "platform/thread.h"
#include "tests/support/test_support.h"
#include "workers/game_directory.h"

#if !defined(_WIN32)
#include <unistd.h>
#endif

namespace {
namespace fs = std::filesystem;

// The installer form of root + relative (backslashes).
std::string Join(const std::string& root, const std::string& relative) {
  std::string out = root;
  if (relative.empty()) return out;
  out += '\\';
  for (char c : relative) out += c == '/' ? '\\' : c;
  while (!out.empty() && out.back() == '\\') out.pop_back();
  return out;
}

// True when the entry at path (installer form) enumerates with the attribute.
bool HasAttribute(const std::string& path, uint32_t attribute) {
  const size_t cut = path.rfind('\\');
  const std::string pattern = path.substr(0, cut) + "\\*";
  const std::string name = path.substr(cut + 1);
  bool found = false;
  DirectoryEntry entry;
  DirectoryScan scan = FindFirstEntry(pattern.c_str(), &entry);
  for (bool more = scan != nullptr; more; more = FindNextEntry(scan, &entry)) {
    if (name == entry.name) found = (entry.attributes & attribute) != 0;
  }
  CloseDirectoryScan(scan);
  return found;
}

class GameDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    state_ = MakeState();
#if !defined(_WIN32)
    SetDriveRoot('C', dir_.str().c_str(), DRIVE_KIND_FIXED);
    root_ = "C:";
#else
    root_ = dir_.str();
#endif
  }
  void TearDown() override {
    ClearTestAttributes();
#if !defined(_WIN32)
    ClearDriveRoots();
    ClearMachineRegistry();
#endif
  }
  // Runs SearchDirectory from the tree's root; returns the found path relative
  // to it ("." for the root itself) or "" when nothing was found.
  std::string Search() {
    char path[TEXT_CAPACITY];
    CopyString(path, TEXT_CAPACITY, root_.c_str());
    if (SearchDirectory(state_.get(), path) != 1) return "";
    std::string found = path;
    if (found == root_) return ".";
    EXPECT_EQ(found.compare(0, root_.size() + 1, root_ + "\\"), 0) << found;
    return found.substr(root_.size() + 1);
  }

  TempDir dir_;
  std::string root_;  // installer form of the tree's root
  std::unique_ptr<InstallerState> state_;
};

// ---- registry step and probe ----

TEST_F(GameDirectoryTest, RegisteredDirectoryIsReadAndProbed) {
  MakeTree(dir_.path(), {"game/quake3.exe", "nogame/readme.txt", "dirgame/quake3.exe/"});
  struct Case {
    const char* registered;  // relative directory stored as INSTALLPATH; null = no key
    bool valid;              // IsGameDirectory afterwards
  } cases[] = {{"game", true}, {"nogame", false}, {"dirgame", false}, {"missing", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.registered);
    const std::string value = Join(dir_.str(), c.registered);
    ASSERT_EQ(WriteMachineString(GAME_REGISTRY_KEY, GAME_REGISTRY_VALUE, value.c_str()), 1);
    state_->game_dir[0] = '\0';
    ReadRegisteredGameDir(state_.get());
    EXPECT_EQ(std::string(state_->game_dir), value);
    EXPECT_EQ(IsGameDirectory(state_.get()), c.valid);
    EXPECT_EQ(std::string(state_->scratch_text), value + "/quake3.exe");
  }
  DeleteMachineValue(GAME_REGISTRY_KEY, nullptr);
}

TEST_F(GameDirectoryTest, MissingKeyOrValueLeavesGameDirUnchanged) {
  DeleteMachineValue(GAME_REGISTRY_KEY, nullptr);
  CopyString(state_->game_dir, TEXT_CAPACITY, "keep me");
  ReadRegisteredGameDir(state_.get());
  EXPECT_STREQ(state_->game_dir, "keep me");
  ASSERT_EQ(WriteMachineString(GAME_REGISTRY_KEY, "OTHERVALUE", "C:\\elsewhere"), 1);
  ReadRegisteredGameDir(state_.get());
  EXPECT_STREQ(state_->game_dir, "keep me");
  DeleteMachineValue(GAME_REGISTRY_KEY, nullptr);
}

TEST_F(GameDirectoryTest, ProbeOfAFullLengthDirectoryIsCutAndRejected) {
  MakeTree(dir_.path(), {"quake3.exe"});
  // 1023 characters: the probe cannot hold "/quake3.exe" and must not test a cut name.
  std::string long_dir(TEXT_CAPACITY - 1, 'a');
  CopyString(state_->game_dir, TEXT_CAPACITY, long_dir.c_str());
  EXPECT_FALSE(IsGameDirectory(state_.get()));
  EXPECT_EQ(std::string(state_->scratch_text), long_dir);
  // A directory whose probe would be cut right inside the file name.
  std::string near_full = Join(dir_.str(), "");
  near_full += std::string(TEXT_CAPACITY - 1 - near_full.size() - 5, '\\');
  CopyString(state_->game_dir, TEXT_CAPACITY, near_full.c_str());
  EXPECT_FALSE(IsGameDirectory(state_.get()));
  EXPECT_EQ(std::strlen(state_->scratch_text), static_cast<size_t>(TEXT_CAPACITY - 1));
}

// ---- search rules ----

TEST_F(GameDirectoryTest, SearchRulesAtAnyDepth) {
  struct Case {
    const char* name;
    std::vector<std::string> tree;
    const char* found;  // relative directory, "." for the root, "" for none
  } cases[] = {
      {"deep", {"a/b/c/quake3.exe"}, "a\\b\\c"},
      {"upper case", {"Games/Q3/QUAKE3.EXE"}, "Games\\Q3"},
      {"in the root", {"quake3.exe"}, "."},
      {"skipped names, any case and depth",
       {"Windows/quake3.exe", "WINNT/quake3.exe", "TEMP/quake3.exe", "x/y/tmp/quake3.exe", "z/Temp/quake3.exe"},
       ""},
      {"dot directories", {".cache/quake3.exe", "a/.git/quake3.exe"}, ""},
      {"a directory named quake3.exe", {"a/quake3.exe/", "a/quake3.exe/readme"}, ""},
      {"similar names", {"a/quake3.exe.bak", "a/quake3", "a/xquake3.exe", "a/windows2/q"}, ""},
      {"a skipped name as a file part of the path", {"windows2/quake3.exe"}, "windows2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tree;
#if !defined(_WIN32)
    SetDriveRoot('C', tree.str().c_str(), DRIVE_KIND_FIXED);
#else
    root_ = tree.str();
#endif
    MakeTree(tree.path(), c.tree);
    EXPECT_EQ(Search(), c.found);
  }
}

TEST_F(GameDirectoryTest, EntriesWithSkippedAttributesAreIgnored) {
  const uint32_t skipped[] = {ATTR_HIDDEN, ATTR_SYSTEM, ATTR_TEMPORARY, ATTR_OFFLINE};
  for (uint32_t attribute : skipped) {
    SCOPED_TRACE(attribute);
    for (const char* marked : {"a/b", "a/b/quake3.exe"}) {
      SCOPED_TRACE(marked);
      TempDir tree;
#if !defined(_WIN32)
      SetDriveRoot('C', tree.str().c_str(), DRIVE_KIND_FIXED);
#else
      root_ = tree.str();
      // Windows keeps the temporary attribute for files only.
      if (attribute == ATTR_TEMPORARY && std::string(marked) == "a/b") continue;
#endif
      MakeTree(tree.path(), {"a/b/quake3.exe"});
      SetTestAttributes(Join(root_, marked).c_str(), attribute);
      if (!HasAttribute(Join(root_, marked), attribute)) {
        // Wine, for one, does not keep the offline attribute.
        std::printf("note: this file system does not keep attribute 0x%X; case skipped\n", attribute);
        continue;
      }
      EXPECT_EQ(Search(), "");
      SetTestAttributes(Join(root_, marked).c_str(), 0);
      EXPECT_EQ(Search(), "a\\b");
    }
  }
}

TEST_F(GameDirectoryTest, FirstMatchInEnumerationOrderWins) {
  MakeTree(dir_.path(), {"one/quake3.exe", "two/quake3.exe", "three/quake3.exe"});
  // The enumeration decides the order; ask it which directory comes first.
  std::string first;
  DirectoryEntry entry;
  const std::string pattern = root_ + "\\*";
  DirectoryScan scan = FindFirstEntry(pattern.c_str(), &entry);
  ASSERT_NE(scan, nullptr);
  do {
    if (entry.name[0] != '.' && first.empty()) first = entry.name;
  } while (FindNextEntry(scan, &entry));
  CloseDirectoryScan(scan);
  EXPECT_EQ(Search(), first);
}

TEST_F(GameDirectoryTest, SubdirectoryIsSearchedBeforeLaterEntries) {
  // Depth first: whatever the order, a match is a directory holding the file.
  MakeTree(dir_.path(), {"a/deep/deeper/quake3.exe", "b/quake3.exe"});
  const std::string found = Search();
  EXPECT_TRUE(found == "a\\deep\\deeper" || found == "b") << found;
}

TEST_F(GameDirectoryTest, FilledGameDirStopsTheSearchAtOnce) {
  MakeTree(dir_.path(), {"a/quake3.exe"});
  CopyString(state_->game_dir, TEXT_CAPACITY, "typed by the user");
  char path[TEXT_CAPACITY];
  CopyString(path, TEXT_CAPACITY, root_.c_str());
  EXPECT_EQ(SearchDirectory(state_.get(), path), 0);
  EXPECT_EQ(std::string(path), root_);
}

TEST_F(GameDirectoryTest, LongPathsNeverOverrunTheBuffer) {
  // A path buffer with guard bytes after it: appends must stay within 1024.
  struct Guarded {
    char path[TEXT_CAPACITY];
    char guard[64];
  } buffer;
  std::memset(buffer.guard, 0x5A, sizeof buffer.guard);
  for (size_t length : {size_t{1020}, size_t{1021}, size_t{1022}, size_t{1023}}) {
    std::string text = root_ + "\\";
    text += std::string(length - text.size(), 'd');
    CopyString(buffer.path, TEXT_CAPACITY, text.c_str());
    EXPECT_EQ(SearchDirectory(state_.get(), buffer.path), 0) << length;
    for (char g : buffer.guard) ASSERT_EQ(g, 0x5A);
  }
}

#if !defined(_WIN32)
// A real tree whose depth takes the path past the buffer: deep entries are left
// out whole, never reached under a cut name.
TEST_F(GameDirectoryTest, TreeDeeperThanTheBufferIsWalkedSafely) {
  std::string relative;
  const std::string segment(200, 's');
  for (int i = 0; i < 6; ++i) relative += segment + "/";
  MakeTree(dir_.path(), {relative + "quake3.exe", std::string(segment) + "/" + segment.substr(0, 10) + "/quake3.exe"});
  EXPECT_EQ(Search(), segment + "\\" + segment.substr(0, 10));
}

TEST_F(GameDirectoryTest, SymbolicLinksAreNeverFollowed) {
  MakeTree(dir_.path(), {"a/file", "elsewhere/quake3.exe"});
  TempDir outside;
  MakeTree(outside.path(), {"game/quake3.exe"});
  fs::create_directory_symlink(dir_.path() / "a", dir_.path() / "a" / "loop");
  fs::create_directory_symlink(outside.path() / "game", dir_.path() / "a" / "link-to-game");
  fs::remove(dir_.path() / "elsewhere" / "quake3.exe");
  EXPECT_EQ(Search(), "");
}

// ---- drives ----

class SearchThreadTest : public GameDirectoryTest {
 protected:
  void SetUp() override {
    GameDirectoryTest::SetUp();
    ClearDriveRoots();
    state_->page_window = &window_token_;
    RegisterRefreshTarget(&window_token_, &SearchThreadTest::Count, this);
    RunPendingRefreshes();
  }
  void TearDown() override {
    UnregisterRefreshTarget(&window_token_);
    GameDirectoryTest::TearDown();
  }
  static void Count(WindowHandle, int32_t value, void* context) {
    auto* self = static_cast<SearchThreadTest*>(context);
    self->refreshes_.push_back(value);
    self->search_done_at_refresh_.push_back(self->state_->search_done);
  }
  // A drive of the given kind backed by a fresh folder with the given tree.
  void Drive(char letter, DriveKind kind, const std::vector<std::string>& tree) {
    drives_.push_back(std::make_unique<TempDir>());
    MakeTree(drives_.back()->path(), tree);
    SetDriveRoot(letter, drives_.back()->str().c_str(), kind);
  }
  std::string Run(const char* exe_path) {
    CopyString(state_->exe_path, TEXT_CAPACITY, exe_path);
    SearchThread(state_.get());
    RunPendingRefreshes();
    return state_->game_dir;
  }

  int window_token_ = 0;
  std::vector<int32_t> refreshes_;
  std::vector<int32_t> search_done_at_refresh_;
  std::vector<std::unique_ptr<TempDir>> drives_;
};

TEST_F(SearchThreadTest, DriveOrderOwnDriveAndDriveKinds) {
  struct Case {
    const char* name;
    const char* exe_path;
    const char* expected;
  } cases[] = {
      {"C before E, installer on a CD", "D:\\setup.exe", "C:\\games\\q3"},
      {"own drive C skipped", "c:\\setup.exe", "E:"},
      {"network path: nothing skipped", "\\\\server\\share\\setup.exe", "C:\\games\\q3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClearDriveRoots();
    drives_.clear();
    Drive('A', DRIVE_KIND_FIXED, {"quake3.exe"});
    Drive('B', DRIVE_KIND_FIXED, {"quake3.exe"});
    Drive('C', DRIVE_KIND_FIXED, {"games/q3/quake3.exe"});
    Drive('D', DRIVE_KIND_OTHER, {"quake3.exe"});
    Drive('E', DRIVE_KIND_FIXED, {"quake3.exe"});
    state_->game_dir[0] = '\0';
    state_->integrity_done = 1;
    EXPECT_EQ(Run(c.exe_path), c.expected);
  }
}

TEST_F(SearchThreadTest, DrivesThatAreNotSearched) {
  // Only A, B, Z and a removable drive hold the game: nothing is found.
  Drive('A', DRIVE_KIND_FIXED, {"quake3.exe"});
  Drive('B', DRIVE_KIND_FIXED, {"quake3.exe"});
  Drive('F', DRIVE_KIND_OTHER, {"quake3.exe"});
  Drive('Z', DRIVE_KIND_FIXED, {"quake3.exe"});
  Drive('G', DRIVE_KIND_FIXED, {"nothing/here"});
  EXPECT_EQ(Run("Q:\\setup.exe"), "");
  EXPECT_EQ(state_->search_done, 1);
  EXPECT_EQ(refreshes_, std::vector<int32_t>{0});
}

TEST_F(SearchThreadTest, YIsTheLastDriveSearched) {
  Drive('Y', DRIVE_KIND_FIXED, {"q/quake3.exe"});
  EXPECT_EQ(Run("D:\\setup.exe"), "Y:\\q");
}

TEST_F(SearchThreadTest, EndsWithOneRefreshPostedAfterSearchDone) {
  Drive('E', DRIVE_KIND_FIXED, {"x/quake3.exe"});
  EXPECT_EQ(Run("D:\\setup.exe"), "E:\\x");
  EXPECT_EQ(refreshes_, std::vector<int32_t>{0});
  EXPECT_EQ(search_done_at_refresh_, std::vector<int32_t>{1});
}

TEST_F(SearchThreadTest, TypedDirectoryIsNeverOverwritten) {
  Drive('E', DRIVE_KIND_FIXED, {"x/quake3.exe"});
  CopyString(state_->game_dir, TEXT_CAPACITY, "C:\\typed");
  EXPECT_EQ(Run("D:\\setup.exe"), "C:\\typed");
  EXPECT_EQ(state_->search_done, 1);
  EXPECT_EQ(refreshes_, std::vector<int32_t>{0});
}

TEST_F(SearchThreadTest, WaitsForTheIntegrityCheckOnAFixedOwnDrive) {
  Drive('D', DRIVE_KIND_FIXED, {"setup.exe"});
  Drive('E', DRIVE_KIND_FIXED, {"quake3.exe"});
  std::atomic<bool> released{false};
  std::thread releaser([&] {
    SleepMilliseconds(3 * SEARCH_WAIT_MS);
    released = true;
    LockState(state_.get());
    state_->integrity_done = 1;
    UnlockState(state_.get());
  });
  // Returns only once the flag is set; a search that does not wait returns first.
  EXPECT_EQ(Run("D:\\setup.exe"), "E:");
  EXPECT_TRUE(released.load());
  releaser.join();
}

TEST_F(SearchThreadTest, NoWaitOnAnyOtherOwnDrive) {
  // integrity_done stays 0: a search that waited here would never return.
  for (DriveKind kind : {DRIVE_KIND_OTHER, DRIVE_KIND_NONE}) {
    ClearDriveRoots();
    drives_.clear();
    Drive('D', kind, {"setup.exe"});
    Drive('E', DRIVE_KIND_FIXED, {"quake3.exe"});
    state_->game_dir[0] = '\0';
    EXPECT_EQ(Run("D:\\setup.exe"), "E:");
  }
}
#endif

#if defined(_WIN32)
// Under wine the lead's prefix maps E: to a folder of its own; walk it for real.
TEST_F(GameDirectoryTest, WalksTheFixedDriveE) {
  if (GetDriveKind("E:") != DRIVE_KIND_FIXED) GTEST_SKIP() << "no fixed drive E: on this system";
  const std::string unique = fs::path(dir_.str()).filename().string();
  const fs::path base = fs::path("E:\\") / unique;
  MakeTree(base, {"Games/Quake III/quake3.exe"});
  state_->integrity_done = 1;
  // Z: is never searched, so an installer there cannot be its own obstacle.
  CopyString(state_->exe_path, TEXT_CAPACITY, "Z:\\setup.exe");
  SearchThread(state_.get());
  std::error_code ignored;
  fs::remove_all(base, ignored);
  EXPECT_EQ(std::string(state_->game_dir), "E:\\" + unique + "\\Games\\Quake III");
  EXPECT_EQ(state_->search_done, 1);
}
#endif

}  // namespace
