// The POSIX stand-ins: installer paths mapped at the system-call boundary, the
// drive table, directories kept usable when made writable, and the refresh queue.
#if !defined(_WIN32)
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/drives.h"
#include "platform/files.h"
#include "platform/refresh.h"
#include "tests/support/test_support.h"

namespace {

// Clearing the drive table after each test keeps registered roots from leaking into other tests.
class DriveTableTest : public ::testing::Test {
 protected:
  void TearDown() override { ClearDriveRoots(); }
};

TEST_F(DriveTableTest, MapsBackslashesAndRegisteredDriveLetters) {
  SetDriveRoot('e', "/srv/disk-e", DRIVE_KIND_FIXED);
  struct Case {
    const char* installer_path;
    const char* posix_path;
  } cases[] = {
      {"E:\\Games\\quake3.exe", "/srv/disk-e/Games/quake3.exe"},
      {"e:", "/srv/disk-e"},
      {"E:\\", "/srv/disk-e/"},
      {"/tmp/game\\zelnar\\a.txt", "/tmp/game/zelnar/a.txt"},
      {"F:\\x", "F:/x"},  // an unknown letter stays a relative name, never another root
  };
  // Letters match in either case ('e' was registered but "E:" maps). "E:" becomes the bare root
  // and "E:\\" keeps the slash. Backslashes in a plain POSIX path become slashes.
  for (const Case& c : cases) {
    char out[256];
    MapInstallerPath(c.installer_path, out, sizeof out);
    EXPECT_STREQ(out, c.posix_path) << c.installer_path;
  }
  EXPECT_EQ(GetDriveKind("E:"), DRIVE_KIND_FIXED);
  EXPECT_EQ(GetDriveKind("C:"), DRIVE_KIND_NONE);
  // A null root with DRIVE_KIND_NONE unregisters the letter, which is then unknown in either case.
  SetDriveRoot('E', nullptr, DRIVE_KIND_NONE);
  EXPECT_EQ(GetDriveKind("e:"), DRIVE_KIND_NONE);
}

TEST_F(DriveTableTest, FileCallsWorkThroughADriveLetter) {
  TempDir dir;
  SetDriveRoot('D', dir.str().c_str(), DRIVE_KIND_FIXED);
  // Every call takes the installer form, so mapping happens inside each file function.
  ASSERT_EQ(MakeDirectory("D:\\sub"), 0);
  FILE* f = OpenFile("D:\\sub\\file.txt", "wb");
  ASSERT_NE(f, nullptr);
  std::fputs("x", f);
  std::fclose(f);
  uint32_t mode = 0;
  ASSERT_EQ(StatPath("D:\\sub\\file.txt", &mode), 0);
  EXPECT_TRUE(mode & STAT_REGULAR);
  ASSERT_EQ(StatPath("D:\\sub", &mode), 0);
  EXPECT_TRUE(mode & STAT_DIRECTORY);
  // An empty path fails with -1 instead of naming the current directory.
  EXPECT_EQ(StatPath("", &mode), -1);
  EXPECT_EQ(RemoveFile("D:\\sub\\file.txt"), 0);
  EXPECT_EQ(StatPath("D:\\sub\\file.txt", &mode), -1);
}

TEST(ChmodPath, ReadWriteOnADirectoryKeepsItUsable) {
  TempDir dir;
  const std::string sub = dir.str() + "/locked";
  ASSERT_EQ(::mkdir(sub.c_str(), 0500), 0);
  // The directory starts at 0500 with no write permission. Asking for read and write gives 0700,
  // keeping the execute bit so the directory can still be entered.
  ASSERT_EQ(ChmodPath(sub.c_str(), STAT_READ | STAT_WRITE), 0);
  struct stat info;
  ASSERT_EQ(::stat(sub.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0700, 0700u);
  // The backslash is mapped, so the file is created inside the directory that was made writable.
  FILE* f = OpenFile((sub + "\\new.txt").c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_EQ(ChmodPath((dir.str() + "/missing").c_str(), STAT_READ | STAT_WRITE), -1);
}

struct Recorder {
  std::vector<std::pair<WindowHandle, int32_t>> seen;  // what the handler ran for
};

void Record(WindowHandle window, int32_t value, void* context) {
  static_cast<Recorder*>(context)->seen.emplace_back(window, value);
}

TEST(RefreshQueue, RunsInPostingOrderAndDropsDeadPages) {
  Recorder recorder;
  int page_a = 0, page_b = 0;
  RegisterRefreshTarget(&page_a, Record, &recorder);
  // Posting from another thread shows the queue crossing threads; the null window is dropped, so
  // only two notifications run.
  std::thread worker([&] {
    PostRefresh(&page_a, 1);
    PostRefresh(&page_a, 2);
    PostRefresh(nullptr, 9);
  });
  worker.join();
  // A zero timeout does not wait and only reports that something is pending.
  EXPECT_TRUE(WaitForRefresh(0));
  EXPECT_EQ(RunPendingRefreshes(), 2);
  ASSERT_EQ(recorder.seen.size(), 2u);
  EXPECT_EQ(recorder.seen[0].second, 1);
  EXPECT_EQ(recorder.seen[1].second, 2);

  // Posted to a page that is then destroyed: lost, and never delivered to a
  // later page that happens to get the same handle.
  PostRefresh(&page_a, 3);
  // page_b was never registered, so this notification is dropped as well.
  PostRefresh(&page_b, 4);
  UnregisterRefreshTarget(&page_a);
  RegisterRefreshTarget(&page_a, Record, &recorder);
  // Re-registering the same handle does not revive the notification queued before it was
  // unregistered.
  EXPECT_EQ(RunPendingRefreshes(), 0);
  EXPECT_EQ(recorder.seen.size(), 2u);
  UnregisterRefreshTarget(&page_a);
  // With nothing queued, this waits the full 10 ms and returns false.
  EXPECT_FALSE(WaitForRefresh(10));
}

}  // namespace
#endif
