// The bounded string operations' exact results, the path steps of the directory
// walks, and the recursive lock.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "frontend/state.h"
#include "platform/directory.h"
#include "tests/support/test_support.h"

namespace {

// One row of the copy table: the capacity passed, the source, the text the buffer must hold
// afterwards, and the return value the callers expect.
struct CopyCase {
  int32_t cap;
  const char* src;
  const char* expected_text;
  int32_t expected_result;
};

TEST(CopyString, CutsAndReportsAsTheCallersExpect) {
  // The rows show the result rule: the source length when it fits ("abc" in 4 gives 3), and the
  // capacity itself when the text was cut ("abcdef" in 4 keeps "abc" and gives 4), so a result
  // equal to the capacity means truncation.
  const CopyCase cases[] = {
      {4, "abcdef", "abc", 4}, {4, "abc", "abc", 3}, {4, "", "", 0},
      {1, "a", "", 1},         {8, "1234567", "1234567", 7},
  };
  for (const CopyCase& c : cases) {
    char buffer[16];
    // Filling with 'x' makes any byte written beyond the capacity visible; the check after the
    // copy looks at buffer[cap], the first byte the copy must not touch.
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(CopyString(buffer, c.cap, c.src), c.expected_result) << c.src << " cap " << c.cap;
    EXPECT_STREQ(buffer, c.expected_text) << c.src << " cap " << c.cap;
    EXPECT_EQ(buffer[c.cap], 'x') << "wrote past the capacity";
  }
}

TEST(CopyString, CapacityZeroWritesNothing) {
  char buffer[4] = {'x', 'x', 'x', 'x'};
  // With no room even for the terminator the call returns 0 and leaves the first byte as it was.
  EXPECT_EQ(CopyString(buffer, 0, "abc"), 0);
  EXPECT_EQ(buffer[0], 'x');
}

// Traces the probe-path chain with a 1023-character directory: the first copy fits and returns
// 1023, the "/" gets capacity 1 and, like the {1, "a"} row, writes only a terminator and returns
// 1, so used reaches 1024 and the last copy gets capacity 0 and writes nothing.
TEST(CopyString, ChainedProbePathKeepsAFullGameDirectory) {
  const std::string game_dir(1023, 'g');
  char probe[1024];
  int32_t used = CopyString(probe, 1024, game_dir.c_str());
  used += CopyString(probe + used, 1024 - used, "/");
  CopyString(probe + used, 1024 - used, "quake3.exe");
  // The directory survives whole; neither the separator nor the file name spills past the 1024
  // bytes.
  EXPECT_EQ(std::string(probe), game_dir);
}

TEST(AppendString, StopsAtTheCapacity) {
  char buffer[8] = "abc";
  // "abc" plus "defg" is exactly 7 characters, the most an 8-byte buffer holds with its
  // terminator.
  AppendString(buffer, 8, "defg");
  EXPECT_STREQ(buffer, "abcdefg");
  // No room is left, so this append leaves the text unchanged.
  AppendString(buffer, 8, "h");
  EXPECT_STREQ(buffer, "abcdefg");
  char small[6] = "ab";
  // A longer source is cut to what fits: 2 existing plus 3 appended characters fill the 6 bytes
  // with the terminator.
  AppendString(small, 6, "cdefgh");
  EXPECT_STREQ(small, "abcde");
}

TEST(FormatString, ResultFollowsTheLengthAgainstTheCapacity) {
  struct Case {
    const char* argument;
    const char* expected_text;
    int32_t expected_result;
  } cases[] = {{"1234567", "1234567", 7}, {"12345678", "1234567", 8}, {"123456789", "1234567", -1}};
  // With capacity 8, a 7-character result fits and returns 7; an 8-character result is cut to 7
  // but returns 8; a 9-character one is cut the same way and returns -1.
  for (const Case& c : cases) {
    char buffer[8];
    EXPECT_EQ(FormatString(buffer, 8, "%s", c.argument), c.expected_result) << c.argument;
    EXPECT_STREQ(buffer, c.expected_text);
  }
  char buffer[64];
  // "a (28% complete) BEEF" counts 21 characters: %% yields one percent sign and %X prints 0xBEEF
  // in upper-case hexadecimal.
  EXPECT_EQ(FormatString(buffer, 64, "%s (%d%% complete) %X", "a", 28, 0xBEEFu), 21);
  EXPECT_STREQ(buffer, "a (28% complete) BEEF");
}

TEST(SameIgnoringCase, LetterCaseOnlyAndWholeNames) {
  EXPECT_TRUE(SameIgnoringCase("Quake3.EXE", "quake3.exe"));
  EXPECT_TRUE(SameIgnoringCase("", ""));
  // A prefix is not a match in either order, and only letters fold: '_' and '.' stay different.
  EXPECT_FALSE(SameIgnoringCase("quake3.ex", "quake3.exe"));
  EXPECT_FALSE(SameIgnoringCase("quake3.exe", "quake3.ex"));
  EXPECT_FALSE(SameIgnoringCase("quake3_exe", "quake3.exe"));
}

// The result is the path length after the separator, or 0 when refused; the limit keeps room for
// the separator, a "*" and the terminator, so TEXT_CAPACITY - 3 characters grow to TEXT_CAPACITY -
// 2 and still leave two bytes, and an empty path becomes just the separator with tail 1.
TEST(EndWithSeparator, AddsOneSeparatorWhileAPatternStillFits) {
  struct Case {
    std::string path;
    std::string expected_path;
    int32_t expected_tail;
  } cases[] = {
      {"C:", "C:\\", 3},
      {"C:\\games\\", "C:\\games\\", 9},
      {"", "\\", 1},
      // The longest paths that still leave room for the separator and a "*".
      {std::string(TEXT_CAPACITY - 3, 'd'), std::string(TEXT_CAPACITY - 3, 'd') + "\\", TEXT_CAPACITY - 2},
      {std::string(TEXT_CAPACITY - 3, 'd') + "\\", std::string(TEXT_CAPACITY - 3, 'd') + "\\", TEXT_CAPACITY - 2},
      // One more and a pattern would be cut: refused, the path left as it was.
      {std::string(TEXT_CAPACITY - 2, 'd'), std::string(TEXT_CAPACITY - 2, 'd'), 0},
      {std::string(TEXT_CAPACITY - 2, 'd') + "\\", std::string(TEXT_CAPACITY - 2, 'd') + "\\", 0},
  };
  for (const Case& c : cases) {
    char path[TEXT_CAPACITY];
    CopyString(path, TEXT_CAPACITY, c.path.c_str());
    EXPECT_EQ(EndWithSeparator(path), c.expected_tail) << "length " << c.path.size();
    EXPECT_EQ(std::string(path), c.expected_path) << "length " << c.path.size();
  }
}

// With the tail five bytes from the end, a 4-character name fills the path up to a terminator in
// the last byte, and a 5-character name is refused whole rather than cut.
TEST(PutEntryName, WholeNamesOnlyAndUpToTheLastByte) {
  char path[TEXT_CAPACITY];
  const int32_t tail = TEXT_CAPACITY - 5;
  std::memset(path, 'd', tail);
  path[tail] = '\0';
  EXPECT_TRUE(PutEntryName(path, tail, "abcd"));
  EXPECT_EQ(std::strlen(path), static_cast<size_t>(TEXT_CAPACITY - 1));
  EXPECT_STREQ(path + tail, "abcd");
  // Cuts the accepted name off again so the refused call starts from the same path.
  path[tail] = '\0';
  EXPECT_FALSE(PutEntryName(path, tail, "abcde"));
  EXPECT_EQ(std::strlen(path), static_cast<size_t>(tail)) << "a refused name leaves the path alone";
}

TEST(ScanFolder, EnumeratesThePathBeforeTheTailAndLeavesItAsItWas) {
  TempDir dir;
  WriteFileText(dir.path() / "only.txt", "x");
  char path[TEXT_CAPACITY];
  CopyString(path, TEXT_CAPACITY, dir.str().c_str());
  // The tail is the offset just past the trailing separator, passed to ScanFolder along with the
  // path.
  const int32_t tail = EndWithSeparator(path);
  ASSERT_GT(tail, 0);
  const std::string before = path;
  DirectoryEntry entry;
  DirectoryScan scan = ScanFolder(path, tail, &entry);
  ASSERT_NE(scan, nullptr);
  // The path text must read the same once the scan has started.
  EXPECT_EQ(std::string(path), before);
  bool seen = false;
  // ScanFolder already filled entry with the first result, so the loop checks it before the first
  // FindNextEntry call and stops when that returns false.
  for (bool more = true; more; more = FindNextEntry(scan, &entry)) seen = seen || std::string(entry.name) == "only.txt";
  CloseDirectoryScan(scan);
  EXPECT_TRUE(seen);
  // Appends a missing subfolder after the tail; scanning it yields null rather than a handle.
  CopyString(path + tail, TEXT_CAPACITY - tail, "missing");
  const int32_t missing_tail = EndWithSeparator(path);
  EXPECT_EQ(ScanFolder(path, missing_tail, &entry), nullptr);
}

TEST(StateLock, NullRecordIsIgnoredAndTheLockIsRecursive) {
  // Both calls accept a null record and return without effect.
  LockState(nullptr);
  UnlockState(nullptr);
  auto state = MakeState();
  LockState(state.get());
  // Taken twice by this thread; the other thread must wait until both holds are released.
  LockState(state.get());
  std::atomic<bool> taken{false};
  std::thread other([&] {
    LockState(state.get());
    taken = true;
    UnlockState(state.get());
  });
  UnlockState(state.get());
  // The pause gives the other thread time to try the lock while one hold remains.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(taken.load()) << "one release must not free a lock taken twice";
  UnlockState(state.get());
  // Joining after the last release shows the waiting thread did get the lock.
  other.join();
  EXPECT_TRUE(taken.load());
}

}  // namespace
