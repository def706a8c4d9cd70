// The installer's extraction callbacks on a real directory tree: target paths, the
// optional rule, directory creation and its failures, the error report format, the
// refusal of names that would leave the game directory, and a whole extraction.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "archive/archive.h"
#include "platform/refresh.h"
#include "tests/support/rar_builder.h"
#include "tests/support/test_support.h"
#include "workers/extraction_callbacks.h"

namespace fs = std::filesystem;

namespace {

// Every non-empty report starts with this header, including the space before the newline. An item
// added to an empty report adds the header first.
constexpr char HEADER[] = "Errors have occurred: \n";

// ---- error report --------------------------------------------------------------------------

TEST(AddError, BuildsTheReportItemByItem) {
  auto state = MakeState();
  // An item with a name is written as "name: message". A null name writes the message alone. Items
  // are joined by newlines, with no newline after the last.
  AddError(state.get(), "docs\\a.html", "Unable to open file for writing.");
  AddError(state.get(), "C:\\Game\\docs", "Not a directory.");
  AddError(state.get(), nullptr, "Unable to open archive.");
  EXPECT_EQ(std::string(state->error_text), std::string(HEADER) +
                                                "docs\\a.html: Unable to open file for writing.\n"
                                                "C:\\Game\\docs: Not a directory.\n"
                                                "Unable to open archive.");
}

// The header is 23 characters, and "first: " plus 3000 characters makes 3030. Adding "\nsecond: "
// and 3000 more would give 6039, so the report stops at 4095 characters. The first item stays
// whole, and the third item changes nothing.
TEST(AddError, AFullReportKeepsItsFirst4095Characters) {
  auto state = MakeState();
  const std::string long_message(3000, 'm');
  AddError(state.get(), "first", long_message.c_str());
  const std::string before = state->error_text;
  AddError(state.get(), "second", long_message.c_str());
  AddError(state.get(), "third", "x");
  const std::string report = state->error_text;
  EXPECT_EQ(report.size(), 4095u);
  EXPECT_EQ(report.substr(0, before.size()), before);
}

// ---- progress ------------------------------------------------------------------------------

#if !defined(_WIN32)
void RecordPost(WindowHandle, int32_t value, void* context) {
  static_cast<std::vector<int32_t>*>(context)->push_back(value);
}
#endif

TEST(ProgressCallback, RecordsAndPostsEvenWhenAborting) {
  auto state = MakeState();
  std::vector<int32_t> posts;
#if !defined(_WIN32)
  // Posted notifications are visible through the POSIX queue only; on Win32 they
  // are window messages and the record's count is what is checked.
  state->page_window = &posts;
  RegisterRefreshTarget(state->page_window, RecordPost, &posts);
#endif
  // A return of 0 lets extraction go on, and the byte count is stored in archive_bytes_read.
  EXPECT_EQ(installer::ProgressCallback(state.get(), 0, 1234, 5, 6, 7), 0);
  EXPECT_EQ(state->archive_bytes_read, 1234);
  state->abort_requested = 1;
  // Under an abort the callback answers -1, yet it still stores the count and posts the refresh.
  EXPECT_EQ(installer::ProgressCallback(state.get(), 0, 5678, 5, 6, 7), -1);
  EXPECT_EQ(state->archive_bytes_read, 5678);
#if !defined(_WIN32)
  // Posts are queued and reach RecordPost only when the pending refreshes are run.
  RunPendingRefreshes();
  UnregisterRefreshTarget(state->page_window);
  EXPECT_EQ(posts, (std::vector<int32_t>{1234, 5678}));
#endif
}

// ---- entry offers ------------------------------------------------------------------------

class EntryCallbackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    state_ = MakeState();
    game_ = dir_.path() / "Game";
    fs::create_directory(game_);
    std::snprintf(state_->game_dir, sizeof state_->game_dir, "%s", game_.string().c_str());
  }
  int32_t Offer(const char* name, const char* message = nullptr) {
    // Filling out_ with 'x' before each offer means a matching target must have been written by
    // this call, not left over from an earlier one.
    std::memset(out_, 'x', sizeof out_);
    out_[sizeof out_ - 1] = '\0';
    return installer::EntryCallback(state_.get(), name, out_, sizeof out_, 10, 20, message);
  }
  // The expected target is game_dir, a backslash, then the entry name, in installer form.
  std::string Target(const std::string& relative) { return state_->game_dir + std::string("\\") + relative; }
  std::string Report() const { return state_->error_text; }

  TempDir dir_;
  fs::path game_;
  std::unique_ptr<InstallerState> state_;
  char out_[1024];
};

TEST_F(EntryCallbackTest, CreatesTheMissingDirectoriesOfANestedEntry) {
  // A return of 0 means extract. The parent directories exist afterwards, but the file itself is
  // left to the extraction.
  EXPECT_EQ(Offer("zelnar\\docs\\a.html"), 0);
  EXPECT_EQ(std::string(out_), Target("zelnar\\docs\\a.html"));
  EXPECT_TRUE(fs::is_directory(game_ / "zelnar" / "docs"));
  EXPECT_FALSE(fs::exists(game_ / "zelnar" / "docs" / "a.html"));
  EXPECT_STREQ(state_->current_entry, "zelnar\\docs\\a.html");
  EXPECT_EQ(Report(), "");
}

TEST_F(EntryCallbackTest, OptionalEntryGoesToTheGameDirectoryOnlyWhenAbsent) {
  // The prefix is matched in any letter case and stripped, so the file lands directly in the game
  // directory.
  for (const char* name : {"_optional\\a.cfg", "_OPTIONAL\\a.cfg", "_Optional\\a.cfg"}) {
    fs::remove(game_ / "a.cfg");
    EXPECT_EQ(Offer(name), 0) << name;
    EXPECT_EQ(std::string(out_), Target("a.cfg")) << name;
    EXPECT_STREQ(state_->current_entry, name);
  }
  WriteFileText(game_ / "a.cfg", "mine");
  // When the target already exists the entry is skipped with 1. The user's file is untouched,
  // current_entry is cleared and nothing is reported.
  EXPECT_EQ(Offer("_optional\\a.cfg"), 1);
  EXPECT_EQ(ReadFileBytes(game_ / "a.cfg"), (std::vector<uint8_t>{'m', 'i', 'n', 'e'}));
  EXPECT_STREQ(state_->current_entry, "");
  EXPECT_EQ(Report(), "");
}

TEST_F(EntryCallbackTest, ReplacedFileIsDeletedFirst) {
  fs::create_directory(game_ / "zelnar");
  WriteFileText(game_ / "zelnar" / "old.pk3", "old");
  // An existing file at a non-optional target is deleted before the entry is accepted.
  EXPECT_EQ(Offer("zelnar\\old.pk3"), 0);
  EXPECT_FALSE(fs::exists(game_ / "zelnar" / "old.pk3"));
}

TEST_F(EntryCallbackTest, PlainFileInTheWayIsNotADirectory) {
  WriteFileText(game_ / "zelnar", "file");
  // A plain file where a directory is needed fails the entry. The report names the full target
  // path of the blocking part.
  EXPECT_EQ(Offer("zelnar\\docs\\a.html"), 1);
  EXPECT_EQ(Report(), std::string(HEADER) + Target("zelnar") + ": Not a directory.");
  EXPECT_STREQ(state_->current_entry, "");
}

TEST_F(EntryCallbackTest, DirectoryThatCannotBeCreatedIsReported) {
  const std::string too_long(300, 'd');  // longer than any file system's name limit
  const std::string name = "zelnar\\" + too_long + "\\a.txt";
  EXPECT_EQ(Offer(name.c_str()), 1);
  EXPECT_EQ(Report(), std::string(HEADER) + Target("zelnar\\" + too_long) + ": Unable to create directory.");
  // Directories are created one part at a time, so those before the failing part remain.
  EXPECT_TRUE(fs::is_directory(game_ / "zelnar"));  // created before the failure
}

#if !defined(_WIN32)
// The read-only parent gains owner write permission, and the entry is accepted.
TEST_F(EntryCallbackTest, ReadOnlyAncestorIsMadeWritable) {
  fs::create_directory(game_ / "zelnar");
  fs::permissions(game_ / "zelnar", fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_EQ(Offer("zelnar\\a.txt"), 0);
  EXPECT_NE(fs::status(game_ / "zelnar").permissions() & fs::perms::owner_write, fs::perms::none);
  EXPECT_EQ(Report(), "");
}
#endif

TEST_F(EntryCallbackTest, AbortAnswersMinusOneAndTouchesNothing) {
  std::snprintf(state_->current_entry, sizeof state_->current_entry, "%s", "previous");
  state_->abort_requested = 1;
  // Under an abort no directory is made and current_entry keeps its earlier value.
  EXPECT_EQ(Offer("zelnar\\docs\\a.html"), -1);
  EXPECT_FALSE(fs::exists(game_ / "zelnar"));
  EXPECT_STREQ(state_->current_entry, "previous");
  // A message that comes with the abort is still recorded.
  EXPECT_EQ(Offer("x", "Operation aborted."), -1);
  EXPECT_EQ(Report(), std::string(HEADER) + "x: Operation aborted.");
}

TEST_F(EntryCallbackTest, FinalCallRecordsTheEngineMessageAlone) {
  // The final call has no name and no output buffer. Its message is reported alone, and a null
  // message adds nothing.
  EXPECT_EQ(installer::EntryCallback(state_.get(), nullptr, nullptr, 0, 0, 0, "Unable to open archive."), 0);
  EXPECT_EQ(Report(), std::string(HEADER) + "Unable to open archive.");
  EXPECT_EQ(installer::EntryCallback(state_.get(), nullptr, nullptr, 0, 0, 0, nullptr), 0);
  EXPECT_EQ(Report(), std::string(HEADER) + "Unable to open archive.");
}

TEST_F(EntryCallbackTest, NamesThatWouldLeaveTheGameDirectoryAreSkipped) {
  // These cover parent references, rooted and drive paths, drive-relative names, stream suffixes,
  // a doubled separator after the optional prefix, and forward slashes.
  const char* unsafe[] = {
      "..\\evil.txt",        "zelnar\\..\\..\\evil.txt", "\\evil.txt",  "/evil.txt", "C:\\evil.txt",
      "C:evil.txt",          "_optional\\..\\evil.txt",  "_OPTIONAL\\\\evil.txt", "a/../../evil.txt",
      "..",                  "zelnar\\..",               "file.txt:stream",
  };
  for (const char* name : unsafe) {
    // The report is emptied before each name, so it must hold exactly that name's single item.
    state_->error_text[0] = '\0';
    EXPECT_EQ(Offer(name), 1) << name;
    EXPECT_EQ(Report(), std::string(HEADER) + name + ": Unsafe file name in archive.") << name;
    EXPECT_STREQ(state_->current_entry, "") << name;
  }
  // No refused name created anything under the game directory.
  EXPECT_TRUE(fs::is_empty(game_));
  state_->error_text[0] = '\0';
  // Dots inside or at the start of a name part are accepted; only whole ".." parts and the other
  // listed forms are refused.
  const char* safe[] = {"a..b\\c.txt", "..a\\b.txt", "zelnar\\.hidden", "_optional\\a.cfg", "b...\\c"};
  for (const char* name : safe) {
    EXPECT_EQ(Offer(name), 0) << name;
  }
  EXPECT_EQ(Report(), "");
}

TEST_F(EntryCallbackTest, TargetThatDoesNotFitIsSkippedNotCut) {
  // The target is game_dir, a backslash, "zelnar\" and 1100 - strlen(game_dir) characters, so 1108
  // characters in all. That exceeds the 1024-byte out_, so the entry is skipped and not cut.
  const std::string name = "zelnar\\" + std::string(1100 - std::strlen(state_->game_dir), 'n');
  EXPECT_EQ(Offer(name.c_str()), 1);
  EXPECT_EQ(Report(), std::string(HEADER) + name + ": File name too long.");
  EXPECT_FALSE(fs::exists(game_ / "zelnar"));
}

TEST_F(EntryCallbackTest, FailedOpenReportRunsTheStepsAgain) {
  EXPECT_EQ(Offer("zelnar\\a.txt"), 0);
  // An offer carrying an open failure reports the message with the name, yet still answers 0 and
  // keeps current_entry.
  EXPECT_EQ(Offer("zelnar\\a.txt", "Unable to open file for writing."), 0);
  EXPECT_EQ(Report(), std::string(HEADER) + "zelnar\\a.txt: Unable to open file for writing.");
  EXPECT_STREQ(state_->current_entry, "zelnar\\a.txt");
}

// ---- whole extraction ----------------------------------------------------------------------

TEST_F(EntryCallbackTest, ExtractsAnArchiveBelowTheGameDirectory) {
  const Bytes pk3 = PatternBytes(70000, 11);
  // The archive mixes nested directories, an unsafe name, and two optional files. Only one of the
  // optional files already exists in the game directory.
  const Bytes archive = BuildArchive({DirectoryEntry("zelnar"), DirectoryEntry("zelnar\\docs"),
                                      StoredFile("zelnar\\docs\\readme.txt", {'h', 'i'}),
                                      StoredFile("zelnar\\pak0.pk3", pk3), StoredFile("..\\outside.txt", {'x'}),
                                      StoredFile("_optional\\autoexec.cfg", {'n', 'e', 'w'}),
                                      StoredFile("_optional\\q3config.cfg", {'n', 'e', 'w'})});
  // The existing q3config.cfg must keep "old", because its optional entry is skipped.
  WriteFileText(game_ / "q3config.cfg", "old");
  WriteFileBytes(dir_.path() / "archive.rar", archive);
  FILE* stream = std::fopen((dir_.path() / "archive.rar").string().c_str(), "rb");
  ExtractArchive(stream, installer::ProgressCallback, installer::EntryCallback, state_.get());

  EXPECT_EQ(ReadFileBytes(game_ / "zelnar" / "docs" / "readme.txt"), (Bytes{'h', 'i'}));
  EXPECT_EQ(ReadFileBytes(game_ / "zelnar" / "pak0.pk3"), pk3);
  EXPECT_EQ(ReadFileBytes(game_ / "autoexec.cfg"), (Bytes{'n', 'e', 'w'}));
  EXPECT_EQ(ReadFileBytes(game_ / "q3config.cfg"), (Bytes{'o', 'l', 'd'}));
  // The unsafe entry was not written beside the game directory.
  EXPECT_FALSE(fs::exists(dir_.path() / "outside.txt"));
  EXPECT_EQ(Report(), std::string(HEADER) + "..\\outside.txt: Unsafe file name in archive.");
  // The last report came after the last written data: every byte after the marker
  // and main header up to there, less the skipped entry's one data byte.
  const int32_t after_last_report = 32 + 22 + 3;
  EXPECT_EQ(state_->archive_bytes_read, static_cast<int32_t>(archive.size()) - 20 - 1 - after_last_report);
}

}  // namespace
