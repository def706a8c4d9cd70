// Locating the archive section in hand-built images, and the integrity sum with its
// progress notifications, run on the test thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "frontend/build_settings.h"
#include "platform/refresh.h"
#include "tests/support/pe_builder.h"
#include "tests/support/test_support.h"
#include "workers/locate_archive.h"

namespace {

// ---- own path --------------------------------------------------------------------------------

TEST(ParseOwnPath, TakesTheQuotedOrFirstWordOfTheCommandLine) {
  // At 1500 characters this path overflows the 1024-byte buffer, so both the bare and the quoted
  // form are expected to come back cut to 1023 characters plus the terminator.
  const std::string long_path(1500, 'p');
  struct Case {
    std::string command_line;
    std::string expected;
  };
  // A quoted path keeps its spaces, while an unquoted one stops at the first space, so "C:\My
  // Games\..." yields "C:\My". A quote that is never closed takes the rest of the line, arguments
  // included, and an empty line gives an empty path.
  const Case cases[] = {
      {"\"C:\\My Games\\setup.exe\" -x", "C:\\My Games\\setup.exe"},
      {"C:\\setup.exe -x", "C:\\setup.exe"},
      {"\"C:\\no closing quote\\setup.exe -x", "C:\\no closing quote\\setup.exe -x"},
      {"C:\\My Games\\setup.exe", "C:\\My"},
      {long_path, long_path.substr(0, 1023)},
      {"\"" + long_path + "\"", long_path.substr(0, 1023)},
      {"", ""},
  };
  for (const Case& c : cases) {
    char path[1024];
    // Pre-filling with 'x' means a result can only equal the expected string if ParseOwnPath wrote
    // its own terminator at the right place.
    std::memset(path, 'x', sizeof path);
    ParseOwnPath(c.command_line.c_str(), path, sizeof path);
    // Only the first 40 characters are printed, so the 1500-character cases do not flood the
    // failure output.
    EXPECT_EQ(std::string(path), c.expected) << c.command_line.substr(0, 40);
  }
}

// ---- image walk --------------------------------------------------------------------------------

struct Located {
  bool failed;
  std::string failure;  // copied: the text may live in the record, gone after Locate
  int32_t offset;
  int32_t size;
  std::string exe_path;
  // True when the returned message is the state's scratch_text buffer rather than a fixed string.
  // This matters because that buffer is freed along with the state.
  bool failure_is_scratch;
};

// The file name contains a space and is quoted in the command line with a trailing argument, so
// locating the image also exercises the quoted branch of ParseOwnPath. Everything is copied out
// before the state and temp directory go away.
Located Locate(const std::vector<uint8_t>& image_bytes) {
  TempDir dir;
  const auto file = dir.path() / "setup image.exe";
  WriteFileBytes(file, image_bytes);
  auto state = MakeState();
  std::string command_line = "\"";
  command_line.append(file.string()).append("\" /S");
  // LocateArchive returns null on success and a message otherwise.
  const char* failure = LocateArchive(state.get(), command_line.c_str());
  return {failure != nullptr, failure != nullptr ? failure : "", state->archive_offset, state->archive_size, state->exe_path,
          failure == state->scratch_text};
}

std::vector<uint8_t> Data(size_t size, uint8_t value) { return std::vector<uint8_t>(size, value); }

// Only an exact, case-sensitive "_RAR_" name matches: "_RAR_X" and "_rar_" are passed over, and of
// the two exact matches the earlier one at index 3 wins.
TEST(LocateArchive, FindsTheFirstSectionNamedExactlyRar) {
  const PeImage image = BuildPeImage({{".text", Data(100, 1)},
                                      {"_RAR_X", Data(10, 2)},
                                      {"_rar_", Data(10, 3)},
                                      {"_RAR_", Data(1500, 4)},
                                      {"_RAR_", Data(20, 5)}});
  const Located got = Locate(image.bytes);
  ASSERT_FALSE(got.failed) << got.failure;
  EXPECT_EQ(got.offset, static_cast<int32_t>(image.raw_offsets[3]));
  EXPECT_EQ(got.size, 1536);  // the raw size is file-aligned
  EXPECT_NE(got.exe_path.find("setup image.exe"), std::string::npos);
}

TEST(LocateArchive, ReportsEachWayAnImageCanFail) {
  const PeImage good = BuildPeImage({{".text", Data(10, 1)}, {".data", Data(10, 1)}, {"_RAR_", Data(10, 1)}});
  // Section headers are 40 bytes each in the PE format, so the table offset plus multiples of 40
  // gives each header's bounds.
  const uint32_t table = good.section_table_offset;
  auto cut = [&](uint32_t length) { return std::vector<uint8_t>(good.bytes.begin(), good.bytes.begin() + length); };
  auto no_mz = good.bytes;
  no_mz[0] = 'Z';
  auto bad_pe = good.bytes;
  // nt_offset + 2 is the first of the two NUL bytes after "PE", so this corrupts the signature
  // without touching its first two bytes.
  bad_pe[good.nt_offset + 2] = 'X';
  auto far_lfanew = good.bytes;
  // Byte 62 is the third byte of e_lfanew, which sits at offset 60. Setting it to 0x10 adds
  // 0x100000 to the header offset.
  far_lfanew[62] = 0x10;  // e_lfanew far past the end of the file
  auto no_sections = BuildPeImage({}).bytes;
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    std::string message;
  };
  // Each cut stops one byte short of a structure: 63 of the 64-byte DOS header, nt_offset+4+19 of
  // the 20-byte file header after the 4-byte signature, and table+80+39 inside the header with
  // zero-based index 2.
  const Case cases[] = {
      {"63 bytes", cut(63), "Failed to read DOS header."},
      {"no MZ", no_mz, "Application missing DOS signature?"},
      {"signature cut", cut(good.nt_offset + 3), "Application is not an NT image."},
      {"wrong signature", bad_pe, "Application is not an NT image."},
      {"e_lfanew past the end", far_lfanew, "Application is not an NT image."},
      {"file header cut", cut(good.nt_offset + 4 + 19), "Failed to read image header."},
      {"optional header cut", cut(table - 1), "Failed to read optional header."},
      {"cut in the third section header", cut(table + 80 + 39), "Failed to read section header 2."},
      {"cut before the first section header", cut(table), "Failed to read section header 0."},
      {"no sections", no_sections, "Failed to find archive in application."},
  };
  // Every failure must leave offset and size at zero, whichever stage it stopped at.
  for (const Case& c : cases) {
    const Located got = Locate(c.bytes);
    ASSERT_TRUE(got.failed) << c.what;
    EXPECT_EQ(got.failure, c.message) << c.what;
    EXPECT_EQ(got.offset, 0) << c.what;
    EXPECT_EQ(got.size, 0) << c.what;
    // Only the section-header messages, which carry an index, are expected to be formatted into
    // scratch_text.
    EXPECT_EQ(got.failure_is_scratch, c.message.rfind("Failed to read section header", 0) == 0) << c.what;
  }
}

TEST(LocateArchive, MissingFileCannotBeOpened) {
  auto state = MakeState();
  // Without quotes or spaces the whole argument is the path, and exe_path is already filled in
  // even though opening fails.
  EXPECT_STREQ(LocateArchive(state.get(), "/nonexistent/zelnar/setup.exe"), "Unable to open application file.");
  EXPECT_STREQ(state->exe_path, "/nonexistent/zelnar/setup.exe");
}

TEST(LocateArchive, ImageCutAnywhereNeverSucceedsBeforeTheRarHeader) {
  const PeImage image = BuildPeImage({{".text", Data(10, 1)}, {"_RAR_", Data(10, 1)}});
  // needed ends right after the second section header, the "_RAR_" one. Locating therefore
  // succeeds without any section data present, and every shorter prefix fails.
  const uint32_t needed = image.section_table_offset + 80;
  for (uint32_t length = 0; length < needed + 20; ++length) {
    const Located got = Locate(std::vector<uint8_t>(image.bytes.begin(), image.bytes.begin() + length));
    EXPECT_EQ(!got.failed, length >= needed) << length;
  }
}

// ---- integrity sum -----------------------------------------------------------------------------

struct Posts {
  std::vector<int32_t> values;
};

#if !defined(_WIN32)
// This is the refresh callback on POSIX: the context is the fixture's Posts, and each posted value
// is appended in delivery order.
void RecordPost(WindowHandle, int32_t value, void* context) { static_cast<Posts*>(context)->values.push_back(value); }
#endif

// Posted notifications are visible through the POSIX queue only; on Win32 they are
// window messages, and the flags and sums are what the tests check there.
#if defined(_WIN32)
constexpr bool POSTS_VISIBLE = false;
#else
constexpr bool POSTS_VISIBLE = true;
#endif

// The fixture saves the global expected_archive_sum in SetUp and restores it in TearDown, because
// Run overwrites it for each check.
class IntegrityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    state_ = MakeState();
#if !defined(_WIN32)
    state_->page_window = &posts_;  // any distinct pointer serves as the page
    RegisterRefreshTarget(state_->page_window, RecordPost, &posts_);
#endif
    saved_sum_ = Settings().expected_archive_sum;
  }
  void TearDown() override {
#if !defined(_WIN32)
    UnregisterRefreshTarget(state_->page_window);
#endif
    Settings().expected_archive_sum = saved_sum_;
  }
  // Posts are queued and only reach RecordPost when the pending refreshes are run here on the test
  // thread.
  void DrainPosts() {
#if !defined(_WIN32)
    RunPendingRefreshes();
#endif
  }
  void ExpectPosts(const std::vector<int32_t>& expected) {
    if (POSTS_VISIBLE) {
      EXPECT_EQ(posts_.values, expected);
    }
  }
  // Writes prefix + section bytes, points the state at them and runs the thread body.
  void Run(const std::vector<uint8_t>& section, int32_t declared_size, uint32_t expected) {
    // The section is placed after 777 bytes of 0x7F, so a sum that ignored archive_offset would
    // include those bytes and come out wrong.
    std::vector<uint8_t> file(777 + section.size(), 0x7F);
    std::copy(section.begin(), section.end(), file.begin() + 777);
    WriteFileBytes(dir_.path() / "image.exe", file);
    std::snprintf(state_->exe_path, sizeof state_->exe_path, "%s", (dir_.path() / "image.exe").string().c_str());
    state_->archive_offset = 777;
    state_->archive_size = declared_size;
    Settings().expected_archive_sum = expected;
    // The thread body returns 0 whether or not the sum matches. The verdict is read from
    // archive_ok instead.
    EXPECT_EQ(IntegrityThread(state_.get()), 0u);
    DrainPosts();
  }

  TempDir dir_;
  std::unique_ptr<InstallerState> state_;
  Posts posts_;
  uint32_t saved_sum_ = 0;
};

// Bytes are summed as signed values into a 32-bit total. 0x01 + 0xFF is 1 + (-1) = 0, 0x80 is -128
// = 0xFFFFFF80, and 127 + 127 + 1 = 255. An empty section sums to 0 and still passes.
TEST_F(IntegrityTest, SignedBytesMakeTheSum) {
  struct Case {
    std::vector<uint8_t> bytes;
    uint32_t sum;
  };
  const Case cases[] = {
      {{0x01, 0xFF}, 0},
      {{0x80}, 0xFFFFFF80u},
      {{0x7F, 0x7F, 0x01}, 255},
      {{}, 0},
  };
  for (const Case& c : cases) {
    posts_.values.clear();
    // The done flag is cleared so that each run must set it again.
    state_->integrity_done = 0;
    Run(c.bytes, static_cast<int32_t>(c.bytes.size()), c.sum);
    EXPECT_EQ(state_->archive_ok, 1) << c.bytes.size();
    EXPECT_EQ(state_->integrity_done, 1);
    ExpectPosts(std::vector<int32_t>{static_cast<int32_t>(c.bytes.size())});
    // The same bytes with any other expected value do not pass.
    Run(c.bytes, static_cast<int32_t>(c.bytes.size()), c.sum + 1);
    EXPECT_EQ(state_->archive_ok, 0);
  }
}

// A progress post follows each full 131072-byte stretch, giving 131072 and 262144, then a final
// post carries the total of 300000.
TEST_F(IntegrityTest, PostsEvery131072BytesThenTheTotal) {
  std::vector<uint8_t> section(300000, 0x01);
  Run(section, 300000, 300000);
  EXPECT_EQ(state_->archive_ok, 1);
  ExpectPosts(std::vector<int32_t>{131072, 262144, 300000});
}

// 5000 bytes are declared but only 1000 follow the offset. The sum therefore stops at 1000, which
// differs from the expected 5000, and the final post reports the 1000 bytes actually read.
TEST_F(IntegrityTest, SectionPastTheEndOfTheFileFails) {
  std::vector<uint8_t> section(1000, 0x01);
  Run(section, 5000, 5000);
  EXPECT_EQ(state_->archive_ok, 0);
  EXPECT_EQ(state_->integrity_done, 1);
  ExpectPosts(std::vector<int32_t>{1000});
}

// With an expected sum of 0, the mismatch cannot explain this result. It is the failed open that
// leaves archive_ok at 0, while still setting the done flag and posting 0.
TEST_F(IntegrityTest, UnopenableFileEndsWithAZeroPost) {
  std::snprintf(state_->exe_path, sizeof state_->exe_path, "%s", (dir_.path() / "missing.exe").string().c_str());
  state_->archive_size = 10;
  Settings().expected_archive_sum = 0;
  IntegrityThread(state_.get());
  DrainPosts();
  EXPECT_EQ(state_->archive_ok, 0);
  EXPECT_EQ(state_->integrity_done, 1);
  ExpectPosts(std::vector<int32_t>{0});
}

TEST(SumArchiveBytes, NonPositiveSizeReadsNothing) {
  TempDir dir;
  WriteFileBytes(dir.path() / "f", std::vector<uint8_t>(10, 0x05));
  for (int32_t size : {0, -1, -32768}) {
    FILE* f = std::fopen((dir.path() / "f").string().c_str(), "rb");
    // Presetting 99 shows that SumArchiveBytes writes the total even when it reads nothing, and
    // the ftell check confirms the file position never moved.
    int32_t total = 99;
    EXPECT_EQ(SumArchiveBytes(f, size, nullptr, nullptr, &total), 0u);
    EXPECT_EQ(total, 0);
    EXPECT_EQ(std::ftell(f), 0);
    std::fclose(f);
  }
}

}  // namespace
