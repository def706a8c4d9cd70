// The extraction driver against recording callbacks: the exact call sequence for
// each outcome, the counters in the progress reports, the solid rule, and that
// damaged archives end with one final call instead of a hang or a crash.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "archive/extraction.h"
#include "archive/tests/engine_recorder.h"
#include "tests/support/rar_builder.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

// The text expected in the error call that follows a negative answer or an aborting progress
// report.
constexpr const char* ABORTED = "Operation aborted.";

// Checks the whole run, not just the last call: exactly one nameless call, it comes last, and it
// carries no path and zero sizes. A null message argument means the run must end cleanly, with a
// null message rather than an empty string.
void ExpectEndsWithOneFinalCall(const Recorder& r, const char* message) {
  ASSERT_FALSE(r.entries.empty());
  int finals = 0;
  // Counts nameless calls anywhere in the run, so a second final call in the middle fails even if
  // the last call looks right.
  for (const EntryCall& c : r.entries) finals += c.has_name ? 0 : 1;
  EXPECT_EQ(finals, 1);
  const EntryCall& last = r.entries.back();
  EXPECT_FALSE(last.has_name);
  EXPECT_FALSE(last.has_out_path);
  EXPECT_EQ(last.out_cap, 0);
  EXPECT_EQ(last.packed_size, 0);
  EXPECT_EQ(last.unpacked_size, 0);
  if (message == nullptr) {
    EXPECT_FALSE(last.has_message) << last.message;
  } else {
    EXPECT_EQ(last.message, message);
  }
}

// Error call shape: the name, no path, zeros, the message.
void ExpectErrorCall(const EntryCall& c, const std::string& name, const std::string& message) {
  // Sizes are not checked here. Callers that need them, such as the unwritable-target test, check
  // the fields one by one.
  EXPECT_TRUE(c.has_name);
  EXPECT_EQ(c.name, name);
  EXPECT_FALSE(c.has_out_path);
  EXPECT_EQ(c.out_cap, 0);
  EXPECT_EQ(c.message, message);
}

// ---- start-up failures ---------------------------------------------------------------------

TEST(ExtractArchive, NullStreamMakesOnlyTheFinalCall) {
  Recorder r;
  ExtractArchive(nullptr, RecordProgress, RecordEntry, &r);
  // A single call means nothing was offered before the failure.
  ASSERT_EQ(r.entries.size(), 1u);
  ExpectEndsWithOneFinalCall(r, "Unable to open archive.");
  EXPECT_TRUE(r.progress.empty());
}

TEST(ExtractArchive, StreamThatIsNotAnArchiveMakesOnlyTheFinalCall) {
  // A stream beginning with other bytes and a completely empty stream must fail the same way.
  for (const Bytes& bytes : {Bytes{'M', 'Z', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, Bytes{}}) {
    TempDir dir;
    Recorder r;
    ExtractBytes(bytes, dir.path(), r);
    ASSERT_EQ(r.entries.size(), 1u);
    ExpectEndsWithOneFinalCall(r, "Not a RAR file.");
  }
}

#if defined(__GLIBC__)
// The engine owns the stream: it must close it on the failure paths as well.
TEST(ExtractArchive, ClosesTheStreamOnEveryPath) {
  // The cookie holds the bytes, the read position and a close counter. The test can then see
  // whether the engine closes a stream it did not open by name.
  struct Cookie {
    Bytes data;
    size_t pos = 0;
    int closes = 0;
  };
  cookie_io_functions_t io{};
  io.read = [](void* c, char* buf, size_t n) -> ssize_t {
    auto* k = static_cast<Cookie*>(c);
    // Reads are clipped to the bytes left, so at the end a read returns 0, which stdio takes as
    // end of file.
    const size_t left = k->data.size() - k->pos;
    const size_t m = n < left ? n : left;
    std::memcpy(buf, k->data.data() + k->pos, m);
    k->pos += m;
    return static_cast<ssize_t>(m);
  };
  io.seek = [](void* c, off64_t* off, int whence) -> int {
    auto* k = static_cast<Cookie*>(c);
    const off64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? static_cast<off64_t>(k->pos)
                                                                       : static_cast<off64_t>(k->data.size());
    // A position before the start is refused with -1. On success the new position is written back
    // through off, as the fopencookie interface requires.
    if (base + *off < 0) return -1;
    k->pos = static_cast<size_t>(base + *off);
    *off = static_cast<off64_t>(k->pos);
    return 0;
  };
  io.close = [](void* c) -> int {
    ++static_cast<Cookie*>(c)->closes;
    return 0;
  };
  TempDir dir;
  // The two inputs are a non-archive and a valid one-file archive, so both the failure path and
  // the success path are covered.
  for (const Bytes& bytes : {Bytes{'x', 'y'}, BuildArchive({StoredFile("a", {1})})}) {
    Cookie cookie{bytes};
    Recorder r;
    r.out_dir = dir.path();
    ExtractArchive(fopencookie(&cookie, "rb", io), RecordProgress, RecordEntry, &r);
    // Exactly one close: the stream is neither left open nor closed twice.
    EXPECT_EQ(cookie.closes, 1);
  }
}
#endif

// ---- the entry loop --------------------------------------------------------------------------

TEST(ExtractArchive, WritesEveryFileAndOffersNoDirectory) {
  const Bytes a = PatternBytes(5000, 1), b = PatternBytes(20000, 2);
  // Directories sit between the files to check that they are skipped without any call.
  const Bytes archive = BuildArchive({DirectoryEntry("docs"), StoredFile("a.txt", a), DirectoryEntry("x"),
                                      StoredFile("b.bin", b), StoredFile("empty", {})});
  TempDir dir;
  Recorder r;
  r.out_dir = dir.path();
  // An offset of 321 makes the engine start from the stream's position, not from the file's first
  // byte.
  ExtractBytes(archive, dir.path(), r, 321);
  // The empty file is offered like any other file; the two directories are not.
  EXPECT_EQ(r.Offers(), (std::vector<std::string>{"a.txt", "b.bin", "empty"}));
  EXPECT_EQ(ReadFileBytes(dir.path() / "a.txt"), a);
  EXPECT_EQ(ReadFileBytes(dir.path() / "b.bin"), b);
  EXPECT_TRUE(fs::exists(dir.path() / "empty"));
  EXPECT_EQ(fs::file_size(dir.path() / "empty"), 0u);
  ExpectEndsWithOneFinalCall(r, nullptr);
  // Offers carry the sizes and a 1024-byte buffer.
  EXPECT_EQ(r.entries[1].out_cap, 1024);
  // entries[1] is the offer for b.bin, because a.txt's offer is entries[0] and directories add no
  // calls. The entry is stored, so its packed size equals its unpacked size.
  EXPECT_EQ(r.entries[1].packed_size, 20000);
  EXPECT_EQ(r.entries[1].unpacked_size, 20000);
  // 5000 bytes: one report; 20000: two; the empty entry: none.
  EXPECT_EQ(r.progress.size(), 3u);
  for (const ProgressCall& p : r.progress) {
    EXPECT_EQ(p.reserved, 0);
    EXPECT_EQ(p.total_written, 0);
    EXPECT_EQ(p.entry_written, 0);
  }
}

TEST(ExtractArchive, StoredEntryOf40000BytesReportsThreeTimes) {
  Bytes archive = BuildArchive({StoredFile("first", Bytes(100, 1)), StoredFile("big", PatternBytes(40000, 3))});
  TempDir dir;
  Recorder r;
  r.out_dir = dir.path();
  ExtractBytes(archive, dir.path(), r);
  // The first entry's 100 bytes give one report. The 40000-byte entry gives three, at 16384, 32768
  // and 40000, so reports come once per 16384-byte chunk plus one for the remainder.
  ASSERT_EQ(r.progress.size(), 4u);
  EXPECT_EQ(r.progress[0].entry_read, 100);
  EXPECT_EQ(r.progress[1].entry_read, 16384);
  EXPECT_EQ(r.progress[2].entry_read, 32768);
  EXPECT_EQ(r.progress[3].entry_read, 40000);
  // Headers and names count in total_read: 32 + 5 + 100, then 32 + 3 before the data.
  EXPECT_EQ(r.progress[0].total_read, 137);
  // Between the first report and the second lie the header and 3-byte name of "big" (32 + 3 = 35)
  // and its first chunk.
  EXPECT_EQ(r.progress[1].total_read, 137 + 35 + 16384);
  EXPECT_EQ(r.progress[2].total_read, r.progress[1].total_read + 16384);
  // The last chunk of big is 40000 - 32768 = 7232 bytes.
  EXPECT_EQ(r.progress[3].total_read, r.progress[2].total_read + 40000 - 32768);
  EXPECT_EQ(ReadFileBytes(dir.path() / "big"), PatternBytes(40000, 3));
}

TEST(ExtractArchive, SkippedEntryInAPlainArchiveIsNeitherWrittenNorRead) {
  const Bytes archive = BuildArchive({StoredFile("skip", Bytes(30000, 1)), StoredFile("keep", Bytes(10, 2))});
  TempDir dir;
  Recorder r;
  r.out_dir = dir.path();
  // An answer of 1 skips the entry; 0 extracts it.
  r.answer = [](const std::string& name) { return name == "skip" ? 1 : 0; };
  ExtractBytes(archive, dir.path(), r);
  EXPECT_EQ(r.Offers(), (std::vector<std::string>{"skip", "keep"}));
  EXPECT_FALSE(fs::exists(dir.path() / "skip"));
  ASSERT_EQ(r.progress.size(), 1u);
  // Both headers count (32 + 4 each, for "skip" and "keep") plus keep's 10 bytes. The skipped
  // entry's 30000 bytes are passed over unread, so they are absent from total_read.
  EXPECT_EQ(r.progress[0].total_read, (32 + 4) * 2 + 10);
  ExpectEndsWithOneFinalCall(r, nullptr);
}

TEST(ExtractArchive, SolidArchiveReadsSkippedEntriesAndDirectoriesInOrder) {
  RarFileBlock dir_entry = DirectoryEntry("d");
  const Bytes archive = BuildArchive({StoredFile("skip", Bytes(30000, 1)), dir_entry, StoredFile("keep", {5, 6})},
                                     MAIN_FLAG_SOLID);
  TempDir dir;
  Recorder r;
  r.out_dir = dir.path();
  r.answer = [](const std::string& name) { return name == "skip" ? 1 : 0; };
  ExtractBytes(archive, dir.path(), r);
  EXPECT_FALSE(fs::exists(dir.path() / "skip"));
  EXPECT_EQ(ReadFileBytes(dir.path() / "keep"), (Bytes{5, 6}));
  // Two reports for the skipped entry's data, one for the kept one.
  ASSERT_EQ(r.progress.size(), 3u);
  EXPECT_EQ(r.progress[1].entry_read, 30000);
  // The sum is skip's header (36) and its 30000 bytes, the directory "d" (32 + 1), keep's header
  // (36) and its 2 bytes. So a directory's header is counted in order.
  EXPECT_EQ(r.progress[2].total_read, 36 + 30000 + 33 + 36 + 2);
  ExpectEndsWithOneFinalCall(r, nullptr);
}

TEST(ExtractArchive, NegativeOfferStopsWithOneAbortError) {
  const Bytes archive = BuildArchive({StoredFile("a", {1}), StoredFile("b", {2}), StoredFile("c", {3})});
  TempDir dir;
  Recorder r;
  r.out_dir = dir.path();
  // A negative answer stops the run. Unlike an answer of 1, it does not just skip the entry.
  r.answer = [](const std::string& name) { return name == "b" ? -1 : 0; };
  ExtractBytes(archive, dir.path(), r);
  // c is never offered, because the run ends at b.
  EXPECT_EQ(r.Offers(), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(fs::exists(dir.path() / "a"));
  EXPECT_FALSE(fs::exists(dir.path() / "b"));
  const auto messages = r.Messages();
  // The two messages are the abort error naming b and the final call. Messages includes the final
  // call even though its message is null.
  ASSERT_EQ(messages.size(), 2u);
  ExpectErrorCall(messages[0], "b", ABORTED);
  ExpectEndsWithOneFinalCall(r, nullptr);
}

TEST(ExtractArchive, ProgressAbortLeavesThePreallocatedFileUnwritten) {
  const Bytes archive = BuildArchive({StoredFile("big", PatternBytes(40000, 9)), StoredFile("next", {1})});
  TempDir dir;
  Recorder r;
  r.out_dir = dir.path();
  // Every report returns -1, so the first report after the first chunk aborts.
  r.progress_answer = [](const ProgressCall&) { return -1; };
  ExtractBytes(archive, dir.path(), r);
  EXPECT_EQ(r.progress.size(), 1u);
  // The file already has its full 40000 bytes, all zero. The target is sized before the data is
  // copied, and the aborted chunk is never written.
  EXPECT_EQ(ReadFileBytes(dir.path() / "big"), Bytes(40000, 0));
  EXPECT_EQ(r.Offers(), (std::vector<std::string>{"big"}));
  const auto messages = r.Messages();
  ASSERT_EQ(messages.size(), 2u);
  ExpectErrorCall(messages[0], "big", ABORTED);
  ExpectEndsWithOneFinalCall(r, nullptr);
}

TEST(ExtractArchive, UnwritableTargetIsReportedAndTheRunGoesOn) {
  const Bytes archive = BuildArchive({StoredFile("taken", {1, 2}), StoredFile("next", {3})});
  TempDir dir;
  // A directory of the same name sits at the target path, so opening it for writing fails.
  fs::create_directory(dir.path() / "taken");
  Recorder r;
  r.out_dir = dir.path();
  ExtractBytes(archive, dir.path(), r);
  EXPECT_EQ(r.Offers(), (std::vector<std::string>{"taken", "next"}));
  const auto messages = r.Messages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].name, "taken");
  EXPECT_EQ(messages[0].message, "Unable to open file for writing.");
  // Unlike ExpectErrorCall's shape, this error call carries the offered path and the 1024-byte
  // capacity, with zero sizes. It is checked field by field for that reason.
  EXPECT_EQ(messages[0].out_path, (dir.path() / "taken").string());
  EXPECT_EQ(messages[0].out_cap, 1024);
  EXPECT_EQ(messages[0].packed_size, 0);
  EXPECT_EQ(ReadFileBytes(dir.path() / "next"), (Bytes{3}));
  ExpectEndsWithOneFinalCall(r, nullptr);
}

TEST(ExtractArchive, UnwritableTargetInASolidArchiveIsStillReadThrough) {
  // The next entries of a solid archive build on this one's data: it must pass
  // through the decoder (or the copy) even when it cannot be written.
  for (const uint16_t main_flags : {uint16_t{0}, MAIN_FLAG_SOLID}) {
    const Bytes archive = BuildArchive({StoredFile("taken", Bytes(20000, 1)), StoredFile("next", {3})}, main_flags);
    TempDir dir;
    fs::create_directory(dir.path() / "taken");
    Recorder r;
    r.out_dir = dir.path();
    ExtractBytes(archive, dir.path(), r);
    const bool solid = main_flags != 0;
    // Non-solid: taken is not read, so only next reports, once. Solid: taken's 20000 bytes give
    // two reports and next gives one.
    ASSERT_EQ(r.progress.size(), solid ? 3u : 1u) << main_flags;
    if (solid) {
      EXPECT_EQ(r.progress[1].entry_read, 20000);
      // Its reports come after the error call, before the next offer.
      EXPECT_EQ(r.progress_after_entry[0], 2u);
    }
    EXPECT_EQ(r.Messages().front().message, "Unable to open file for writing.");
    EXPECT_EQ(ReadFileBytes(dir.path() / "next"), (Bytes{3})) << main_flags;
  }
}

TEST(ExtractArchive, VersionOutsideThirteenToTwentyStopsOnlyWhenTheEntryIsUsed) {
  struct Case {
    uint8_t version;
    int32_t answer;
    uint16_t main_flags;
    bool stops;
  };
  // Versions 12 and 21 lie just outside 13 to 20. Skipping such an entry with answer 1 is harmless
  // in a plain archive. In a solid archive the entry must still be decoded, so the run stops
  // anyway.
  const Case cases[] = {
      {12, 0, 0, true},  {21, 0, 0, true},  {13, 0, 0, false}, {20, 0, 0, false},
      {12, 1, 0, false}, {21, 1, 0, false}, {21, 1, MAIN_FLAG_SOLID, true},
  };
  for (const Case& c : cases) {
    RarFileBlock odd = StoredFile("odd", {1});
    odd.unpack_version = c.version;
    const Bytes archive = BuildArchive({StoredFile("a", {0}), odd, StoredFile("z", {2})}, c.main_flags);
    TempDir dir;
    Recorder r;
    r.out_dir = dir.path();
    // The case is captured by reference. The recorder using it lives only for this iteration.
    r.answer = [&](const std::string& name) { return name == "odd" ? c.answer : 0; };
    ExtractBytes(archive, dir.path(), r);
    const auto messages = r.Messages();
    if (c.stops) {
      ASSERT_EQ(messages.size(), 2u) << int(c.version);
      ExpectErrorCall(messages[0], "odd", "Unknown compression method.");
      EXPECT_FALSE(fs::exists(dir.path() / "odd"));
      // Stopping at odd means z is never reached.
      EXPECT_FALSE(fs::exists(dir.path() / "z"));
    } else {
      EXPECT_EQ(messages.size(), 1u) << int(c.version);
      EXPECT_TRUE(fs::exists(dir.path() / "z")) << int(c.version);
    }
    ExpectEndsWithOneFinalCall(r, nullptr);
  }
}

TEST(ExtractArchive, SubBlockEndsTheRunNamingTheLastOfferedEntry) {
  Bytes archive = BuildArchive({StoredFile("a", {1}), StoredFile("b", {2}), DirectoryEntry("dir")});
  // A block of another kind follows the directory. The error names b, the last offered entry,
  // because directories are never offered.
  AppendBlock(archive, 0x77, 0x8000, 32, 3, {9, 9, 9});
  AppendFileBlock(archive, StoredFile("never", {4}));
  TempDir dir;
  Recorder r;
  r.out_dir = dir.path();
  ExtractBytes(archive, dir.path(), r);
  EXPECT_EQ(r.Offers(), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(fs::exists(dir.path() / "b"));
  const auto messages = r.Messages();
  ASSERT_EQ(messages.size(), 2u);
  ExpectErrorCall(messages[0], "b", "Sorry, sub-headers not supported.");
  ExpectEndsWithOneFinalCall(r, nullptr);
}

TEST(ExtractArchive, ErrorBeforeAnyOfferCarriesAnEmptyName) {
  Bytes archive = BuildArchive({});
  // The block follows the main header directly, so no entry has been offered yet and the error
  // call's name is empty.
  AppendBlock(archive, 0x77, 0, 32, 0);
  TempDir dir;
  Recorder r;
  ExtractBytes(archive, dir.path(), r);
  const auto messages = r.Messages();
  ASSERT_EQ(messages.size(), 2u);
  ExpectErrorCall(messages[0], "", "Sorry, sub-headers not supported.");
}

TEST(ExtractArchive, EncryptedEntryDataPassThroughAsTheyAre) {
  RarFileBlock b = StoredFile("e", {0xDE, 0xAD});
  b.flags = FILE_FLAG_ENCRYPTED;
  TempDir dir;
  Recorder r;
  r.out_dir = dir.path();
  ExtractBytes(BuildArchive({b}), dir.path(), r);
  EXPECT_EQ(ReadFileBytes(dir.path() / "e"), (Bytes{0xDE, 0xAD}));
}

// ---- damaged archives -------------------------------------------------------------------------

TEST(ExtractArchive, StoredDataCutShortIsReportedAndTheFileKeepsItsSize) {
  RarFileBlock b = StoredFile("short", PatternBytes(20000, 4));
  // The declared size of 50000 exceeds the 20000 bytes present, so the copy runs out before the
  // entry is complete.
  b.unpacked_size = 50000;  // more than the data area holds
  const Bytes archive = BuildArchive({b, StoredFile("next", {7})});
  TempDir dir;
  Recorder r;
  r.out_dir = dir.path();
  ExtractBytes(archive, dir.path(), r);
  const auto messages = r.Messages();
  ASSERT_EQ(messages.size(), 2u);
  ExpectErrorCall(messages[0], "short", "Unexpected end of archive.");
  // The file keeps its declared size even though only part of it was filled.
  EXPECT_EQ(fs::file_size(dir.path() / "short"), 50000u);
  EXPECT_EQ(ReadFileBytes(dir.path() / "next"), (Bytes{7}));
  ExpectEndsWithOneFinalCall(r, nullptr);
}

#if defined(__linux__)
// /dev/full accepts the open and refuses every write, as a full disk does.
TEST(ExtractArchive, FullDiskIsReportedNotPassedOffAsSuccess) {
  TempDir dir;
  Recorder r;
  // The offer for "full" is answered with /dev/full.
  r.out_dir = "/dev";
  ExtractBytes(BuildArchive({StoredFile("full", Bytes(10, 1))}), dir.path(), r);
  const auto messages = r.Messages();
  ASSERT_EQ(messages.size(), 2u);
  ExpectErrorCall(messages[0], "full", "Unable to write file.");
  ExpectEndsWithOneFinalCall(r, nullptr);
}
#endif

TEST(ExtractArchive, AbsurdSizesEndWithTheFinalCall) {
  struct Case {
    const char* what;
    int64_t packed;
    int64_t unpacked;
  };
  const Case cases[] = {
      {"data area past the end", 0x7FFFFF00, 100},
      {"negative packed size", 0xFFFFFFFF, 100},
      {"negative unpacked size", 100, 0x80000000},
  };
  for (const Case& c : cases) {
    RarFileBlock b = StoredFile("f", PatternBytes(100, 5));
    b.packed_size = c.packed;
    b.unpacked_size = c.unpacked;
    TempDir dir;
    Recorder r;
    r.out_dir = dir.path();
    ExtractBytes(BuildArchive({b, StoredFile("g", {1})}), dir.path(), r);
    ExpectEndsWithOneFinalCall(r, nullptr);
    // Caps the entry calls at five: two offers, an error call for each, and the final call. A run
    // that loops on the sizes fails here instead of hanging.
    EXPECT_LE(r.entries.size(), 5u) << c.what;
    if (fs::exists(dir.path() / "f")) {
      // A file that was created may hold no more than the 100 bytes actually present.
      EXPECT_LE(fs::file_size(dir.path() / "f"), 100u) << c.what;
    }
  }
}

TEST(ExtractArchive, ArchiveCutAnywhereEndsWithOneFinalCall) {
  const Bytes full = BuildArchive(
      {StoredFile("a", PatternBytes(300, 1)), DirectoryEntry("d"), StoredFile("d\\b", PatternBytes(20, 2))});
  TempDir dir;
  // Every prefix is tried, from 0 bytes up to the whole archive.
  for (size_t cut = 0; cut <= full.size(); ++cut) {
    Recorder r;
    // The output directory is shared across cuts.
    r.out_dir = dir.path();  // later cuts overwrite what earlier ones wrote
    ExtractBytes(Bytes(full.begin(), full.begin() + static_cast<long>(cut)), dir.path(), r);
    // Any cut under 20 bytes must be rejected as not an archive. Every longer cut must end with a
    // clean final call, possibly after an error call.
    ExpectEndsWithOneFinalCall(r, cut < 20 ? "Not a RAR file." : nullptr);
    // Stops at the first failing cut and names it, instead of repeating the same failure for every
    // longer cut.
    if (::testing::Test::HasFailure()) {
      ADD_FAILURE() << "cut at " << cut;
      break;
    }
  }
}

TEST(ExtractArchive, MainHeaderSizeBelowThirteenSkipsNothing) {
  Bytes archive;
  AppendMarker(archive);
  // Declares a main header size of 7, which is below 13. The file block that follows must still be
  // found and offered.
  AppendMainHeader(archive, 0, 7);
  AppendFileBlock(archive, StoredFile("a", {1}));
  TempDir dir;
  Recorder r;
  r.out_dir = dir.path();
  ExtractBytes(archive, dir.path(), r);
  EXPECT_EQ(r.Offers(), (std::vector<std::string>{"a"}));
}

}  // namespace
