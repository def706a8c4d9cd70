// The block reader on hand-built archives: which markers are accepted, how the scan
// steps from block to block, what it counts, and that damage ends it cleanly.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "archive/block_reader.h"
#include "tests/support/rar_builder.h"
#include "tests/support/test_support.h"

namespace {

// A reader over bytes written to a temporary file, positioned at `offset`.
class ReaderFixture {
 public:
  // Fills the first offset bytes with 0x55 so that every position the reader reports is absolute
  // in the file, as the driver sees it. The reader is zeroed first, so total_read and entry_read
  // start at 0 and count only what the test reads.
  explicit ReaderFixture(const Bytes& bytes, long offset = 0) {
    Bytes padded(static_cast<size_t>(offset), 0x55);
    padded.insert(padded.end(), bytes.begin(), bytes.end());
    WriteFileBytes(Dir().path() / "a.rar", padded);
    std::memset(&reader, 0, sizeof reader);
    reader.stream = std::fopen((Dir().path() / "a.rar").string().c_str(), "rb");
    std::fseek(reader.stream, offset, SEEK_SET);
  }
  ~ReaderFixture() {
    if (reader.stream != nullptr) std::fclose(reader.stream);
  }
  // The driver's opening: marker, then the rest of the main header.
  bool Open() {
    // Mirrors the extraction driver: CheckArchiveMarker reads only 13 bytes of the main header, so
    // a longer one is skipped here. With the default 13, the stream stands at byte 20, right after
    // marker and main header.
    if (!CheckArchiveMarker(&reader)) return false;
    if (reader.main.header_size > MAIN_HEADER_BYTES) {
      std::fseek(reader.stream, reader.main.header_size - MAIN_HEADER_BYTES, SEEK_CUR);
    }
    return true;
  }
  long Position() { return std::ftell(reader.stream); }

  ArchiveReader reader;

 private:
  // One directory for the whole program: a fixture at a time uses its file, and
  // creating a directory per case is slow under wine.
  static TempDir& Dir() {
    // A function-local static, created on first use and kept until the program ends. Each fixture
    // overwrites the same a.rar, so fixtures must not overlap.
    static TempDir dir;
    return dir;
  }
};

struct ScanStep {
  ScanResult result;
  std::string name;
  int32_t next_block;
  long data_position;  // stream position right after the scan
};

std::vector<ScanStep> ScanAll(ReaderFixture& f) {
  std::vector<ScanStep> steps;
  // The guard turns a scan that never reaches SCAN_END into a failed expectation instead of a
  // hang.
  for (int guard = 0; guard < 1000; ++guard) {
    const ScanResult r = FindNextFileBlock(&f.reader);
    // The name is recorded only for SCAN_FILE, because the block's name buffer is not refreshed by
    // other results.
    steps.push_back({r, r == SCAN_FILE ? f.reader.block.name : "", f.reader.next_block, f.Position()});
    if (r != SCAN_FILE) break;
    // Seeks to next_block as the driver does, so the entry's data area is never read.
    std::fseek(f.reader.stream, f.reader.next_block, SEEK_SET);
  }
  return steps;
}

Bytes MarkerAndMain(uint16_t header_size = 13) {
  Bytes out;
  AppendMarker(out);
  AppendMainHeader(out, 0, header_size);
  return out;
}

// ---- marker ------------------------------------------------------------------------

TEST(CheckArchiveMarker, AcceptsExactlyTheTwoMarkersFollowedByAMainHeader) {
  struct Case {
    const char* what;
    Bytes bytes;
    bool accepted;
  };
  Bytes rar = MarkerAndMain();
  Bytes alternative;
  AppendMarker(alternative, true);
  AppendMainHeader(alternative);
  Bytes older_format = {0x52, 0x45, 0x7E, 0x5E, 0x1A, 0x07, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  Bytes one_off = rar;
  one_off[6] = 0x01;
  // Marker plus 12 main-header bytes: ReadBlockHeader returns 12, below MAIN_HEADER_BYTES, so the
  // check fails.
  Bytes short_main(rar.begin(), rar.begin() + 7 + 12);
  // ReadCounted returns 6 of the 7 marker bytes, which fails before any comparison is made.
  Bytes short_marker(rar.begin(), rar.begin() + 6);
  const Case cases[] = {
      {"RAR marker", rar, true},
      {"alternative marker", alternative, true},
      {"older format", older_format, false},
      {"last marker byte differs", one_off, false},
      {"main header of 12 bytes", short_main, false},
      {"6 marker bytes", short_marker, false},
      {"empty", {}, false},
  };
  for (const Case& c : cases) {
    ReaderFixture f(c.bytes);
    EXPECT_EQ(CheckArchiveMarker(&f.reader), c.accepted) << c.what;
  }
}

TEST(CheckArchiveMarker, DecodesTheMainHeaderAndCountsTwentyBytes) {
  Bytes bytes;
  AppendMarker(bytes);
  AppendMainHeader(bytes, 0x0008, 20);
  ReaderFixture f(bytes);
  ASSERT_TRUE(CheckArchiveMarker(&f.reader));
  EXPECT_EQ(f.reader.main.block_type, 0x73);
  EXPECT_EQ(f.reader.main.flags, 0x0008);
  EXPECT_EQ(f.reader.main.header_size, 20);
  // The count is 7 marker bytes plus the 13 main-header bytes decoded. The 7 further bytes that
  // header_size 20 announces are not read by the check.
  EXPECT_EQ(f.reader.total_read, 20);
}

// ---- scan ----------------------------------------------------------------------------

TEST(FindNextFileBlock, LongMainHeaderPutsTheFirstBlockAfterIt) {
  Bytes bytes = MarkerAndMain(20);
  AppendFileBlock(bytes, StoredFile("a.txt", {1, 2, 3}));
  const long offset = 100;  // positions are absolute, not relative to the archive
  ReaderFixture f(bytes, offset);
  ASSERT_TRUE(f.Open());
  const auto steps = ScanAll(f);
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_EQ(steps[0].result, SCAN_FILE);
  EXPECT_EQ(steps[0].name, "a.txt");
  // Trace: 7 marker bytes plus a 20-byte main header gives 27. Add the 32 fixed bytes and the 5
  // bytes of "a.txt", and the stream stands at offset + 64.
  EXPECT_EQ(steps[0].data_position, offset + 27 + 32 + 5);
  // next_block is the data position plus the 3 stored bytes. The second step is SCAN_END because
  // the file ends there.
  EXPECT_EQ(steps[0].next_block, offset + 27 + 32 + 5 + 3);
  EXPECT_EQ(steps[1].result, SCAN_END);
}

TEST(FindNextFileBlock, StepsOverOtherBlockTypesByTheirDataFlag) {
  struct Case {
    uint16_t flags;
    int32_t step;  // distance from the odd block's start to the next block
  };
  // Both cases use a 20-byte header of type 0x75. With 0x8000 set, packed_size 1000 adds to the
  // step. Without it, the 1000 is ignored and no data bytes are written.
  for (const Case c : {Case{0x8000, 20 + 1000}, Case{0x0000, 20}}) {
    Bytes bytes = MarkerAndMain();
    const auto odd_start = static_cast<int32_t>(bytes.size());
    // The data area is filler that is not a block: it must never be read as one.
    AppendBlock(bytes, 0x75, c.flags, 20, 1000, c.flags ? Bytes(1000, 0x74) : Bytes{});
    AppendFileBlock(bytes, StoredFile("after", {9}));
    ReaderFixture f(bytes);
    ASSERT_TRUE(f.Open());
    // ReadBlockHeader always reads 32 bytes, even for a 20-byte header. So the stepped-over block
    // costs 32 counted bytes, not 20.
    const int32_t before = f.reader.total_read;
    ASSERT_EQ(FindNextFileBlock(&f.reader), SCAN_FILE) << c.flags;
    EXPECT_EQ(f.reader.block.name, std::string("after"));
    EXPECT_EQ(f.Position(), odd_start + c.step + 32 + 5) << c.flags;
    // One 32-byte read for the stepped-over block, then the file header and name.
    EXPECT_EQ(f.reader.total_read - before, 32 + 32 + 5) << c.flags;
  }
}

TEST(FindNextFileBlock, HeaderSizeBelowSevenEndsTheScan) {
  for (uint16_t header_size = 0; header_size < 7; ++header_size) {
    Bytes bytes = MarkerAndMain();
    // Any header_size below 7 ends the scan, even though a valid file block follows the 40 zero
    // bytes.
    AppendBlock(bytes, 0x74, 0, header_size, 0);
    bytes.resize(bytes.size() + 40, 0);
    AppendFileBlock(bytes, StoredFile("never", {1}));
    ReaderFixture f(bytes);
    ASSERT_TRUE(f.Open());
    EXPECT_EQ(FindNextFileBlock(&f.reader), SCAN_END) << header_size;
  }
}

TEST(FindNextFileBlock, SevenByteBlockAtTheEndIsSteppedOverThenTheScanEnds) {
  Bytes bytes = MarkerAndMain();
  AppendFileBlock(bytes, StoredFile("a", {1, 2}));
  // Reading this 7-byte header returns 7 bytes, which is more than zero, and its header_size of 7
  // passes. The scan seeks to its end, where the next read returns 0 and gives SCAN_END.
  AppendBlock(bytes, 0x7B, 0, 7, 0);
  ReaderFixture f(bytes);
  ASSERT_TRUE(f.Open());
  const auto steps = ScanAll(f);
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_EQ(steps[0].name, "a");
  EXPECT_EQ(steps[1].result, SCAN_END);
}

TEST(FindNextFileBlock, LongNameKeeps259BytesAndTheDataFollowsTheWholeName) {
  const std::string name(300, 'n');
  Bytes bytes = MarkerAndMain();
  const auto start = static_cast<long>(bytes.size());
  AppendFileBlock(bytes, StoredFile(name, {7, 7}));
  ReaderFixture f(bytes);
  ASSERT_TRUE(f.Open());
  ASSERT_EQ(FindNextFileBlock(&f.reader), SCAN_FILE);
  // wanted is capped at NAME_CAPACITY - 1 = 259, so the name buffer holds the first 259
  // characters.
  EXPECT_EQ(std::string(f.reader.block.name), name.substr(0, 259));
  // header_size is 32 + 300 = 332 and consumed is 32 + 259 = 291. The scan seeks the remaining 41
  // bytes forward to reach the data area.
  EXPECT_EQ(f.Position(), start + 332);
}

TEST(FindNextFileBlock, CountsHeaderAndNameOfEachFileBlock) {
  Bytes bytes = MarkerAndMain();
  AppendFileBlock(bytes, StoredFile("eleven.name", Bytes(50, 1)));
  ReaderFixture f(bytes);
  ASSERT_TRUE(f.Open());
  f.reader.total_read = 0;
  f.reader.entry_read = 0;
  ASSERT_EQ(FindNextFileBlock(&f.reader), SCAN_FILE);
  // 32 header bytes plus the 11 bytes of "eleven.name". The 50 data bytes are not read by the
  // scan.
  EXPECT_EQ(f.reader.total_read, 43);
  EXPECT_EQ(f.reader.entry_read, 43);
}

TEST(FindNextFileBlock, DecodesEveryFileHeaderField) {
  RarFileBlock b = StoredFile("dir\\f.bin", Bytes(10, 3));
  b.unpacked_size = 77;
  b.method = 0x35;
  b.unpack_version = 15;
  b.flags = 0x0014;
  b.host_os = 3;
  b.file_time = 0x12345678;
  b.attributes = 0x21;
  Bytes bytes = MarkerAndMain();
  AppendFileBlock(bytes, b);
  ReaderFixture f(bytes);
  ASSERT_TRUE(f.Open());
  ASSERT_EQ(FindNextFileBlock(&f.reader), SCAN_FILE);
  const BlockHeader& h = f.reader.block;
  EXPECT_EQ(h.block_type, 0x74);
  // The expected value is the 0x0014 set above plus BLOCK_FLAG_HAS_DATA, since the entry carries
  // data.
  EXPECT_EQ(h.flags, 0x8014);
  // "dir\\f.bin" is 9 characters, so the header is 32 + 9 = 41.
  EXPECT_EQ(h.header_size, 32 + 9);
  EXPECT_EQ(h.packed_size, 10u);
  EXPECT_EQ(h.unpacked_size, 77u);
  EXPECT_EQ(h.host_os, 3);
  EXPECT_EQ(h.file_crc, Crc32(b.data.data(), b.data.size()));
  EXPECT_EQ(h.file_time, 0x12345678u);
  EXPECT_EQ(h.unpack_version, 15);
  EXPECT_EQ(h.method, 0x35);
  EXPECT_EQ(h.name_size, 9);
  EXPECT_EQ(h.attributes, 0x21u);
}

TEST(FindNextFileBlock, ExtraHeaderFieldsAfterTheNameAreSteppedOver) {
  RarFileBlock b = StoredFile("x", {0xAB});
  b.extra_header = Bytes(8, 0xCC);
  Bytes bytes = MarkerAndMain();
  const auto start = static_cast<long>(bytes.size());
  AppendFileBlock(bytes, b);
  ReaderFixture f(bytes);
  ASSERT_TRUE(f.Open());
  ASSERT_EQ(FindNextFileBlock(&f.reader), SCAN_FILE);
  // header_size is 32 + 1 + 8 = 41 and consumed is 33. data_start takes the larger header_size,
  // and the scan seeks the 8 extra bytes.
  EXPECT_EQ(f.Position(), start + 32 + 1 + 8);
  EXPECT_EQ(f.reader.next_block, start + 32 + 1 + 8 + 1);
}

TEST(FindNextFileBlock, SubBlockIsReported) {
  Bytes bytes = MarkerAndMain();
  AppendBlock(bytes, 0x77, 0x8000, 32, 4, {1, 2, 3, 4});
  ReaderFixture f(bytes);
  ASSERT_TRUE(f.Open());
  EXPECT_EQ(FindNextFileBlock(&f.reader), SCAN_SUBBLOCK);
}

TEST(FindNextFileBlock, DataSizesThatWrapEndTheScanOrStayAhead) {
  struct Case {
    uint32_t packed_size;
    ScanResult first;
  };
  // 0x7FFFFFF0 pushes the next position past the int32 range (wraps below the start);
  // 0xFFFFFFFF is -1 in signed arithmetic and lands inside the header, still ahead.
  for (const Case c : {Case{0x7FFFFFF0u, SCAN_END}, Case{0xFFFFFFFFu, SCAN_END}}) {
    // Trace for 0xFFFFFFFF: next is start + 32 - 1, which passes the check and is used as a seek
    // target. The read from there finds only the header's last byte, so header_size decodes as 0
    // and the scan ends.
    Bytes bytes = MarkerAndMain();
    AppendBlock(bytes, 0x75, 0x8000, 32, c.packed_size);
    ReaderFixture f(bytes);
    ASSERT_TRUE(f.Open());
    const auto steps = ScanAll(f);
    EXPECT_EQ(steps.back().result, c.first) << c.packed_size;
    // A small step count shows the wrapped sizes did not produce a loop that the guard had to
    // stop.
    EXPECT_LT(steps.size(), 50u);
  }
}

TEST(FindNextFileBlock, ArchiveCutAnywhereEndsWithAPrefixOfItsEntries) {
  Bytes full = MarkerAndMain();
  AppendFileBlock(full, StoredFile("one", Bytes(30, 1)));
  AppendBlock(full, 0x7A, 0x8000, 11, 5, Bytes(5, 0x74));
  AppendFileBlock(full, StoredFile("two", Bytes(40, 2)));
  // A directory is still a file block, so the scan reports it like any other entry.
  AppendFileBlock(full, DirectoryEntry("three"));
  const std::vector<std::string> all = {"one", "two", "three"};
  // Cuts start at 20, the end of marker and main header, because Open needs a whole main header.
  for (size_t cut = 20; cut <= full.size(); ++cut) {
    ReaderFixture f(Bytes(full.begin(), full.begin() + static_cast<long>(cut)));
    ASSERT_TRUE(f.Open());
    const auto steps = ScanAll(f);
    ASSERT_EQ(steps.back().result, SCAN_END) << cut;
    for (size_t i = 0; i + 1 < steps.size(); ++i) {
      ASSERT_LT(i, all.size());
      // A name that is present is whole: a cut name ends the scan instead.
      EXPECT_EQ(steps[i].name, all[i]) << "cut at " << cut;
    }
    // Only the uncut archive yields all three entries followed by SCAN_END.
    if (cut == full.size()) {
      EXPECT_EQ(steps.size(), 4u);
    }
  }
}

}  // namespace
