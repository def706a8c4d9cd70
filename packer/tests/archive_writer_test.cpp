// The archive's bytes as the installer's block reader sees them: marker, main
// header, one file block per entry with the right fields, sizes and checksums, and
// the scan ending exactly at the end of the archive.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "archive/block_reader.h"
#include "packer/archive_writer.h"
#include "packer/compressor.h"
#include "packer/crc32.h"
#include "packer/tests/compressor_test_support.h"
#include "tests/support/test_support.h"

namespace {

// Assembles a little-endian 32-bit value. The top byte is widened to uint32_t before the shift by
// 24, because shifting an int-promoted byte into bit 31 would reach the sign bit. For example, the
// bytes 10 27 00 00 give 0x2710, which is 10000.
uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
// Little-endian 16-bit read, used for the header checksums at a block's first byte and at offset 7
// of the archive.
uint16_t Le16(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }

// Keeps the offset beside the decoded header, so the test can check that blocks are contiguous and
// can recompute each checksum over the raw bytes.
struct ScannedBlock {
  BlockHeader header;  // as the reader decoded it
  size_t start;        // offset of the block in the archive
};

// Walks the archive with the project's block reader.
std::vector<ScannedBlock> Scan(const std::vector<uint8_t>& archive, MainHeader* main, bool* marker_ok) {
  // The block reader works on a FILE stream, so the archive goes through a temporary file. If the
  // marker check fails, no blocks are scanned and the result is empty.
  TempDir dir;
  const auto path = dir.path() / "a.rar";
  WriteFileBytes(path, archive);
  ArchiveReader reader{};
  reader.stream = std::fopen(path.string().c_str(), "rb");
  std::vector<ScannedBlock> blocks;
  *marker_ok = CheckArchiveMarker(&reader);
  *main = reader.main;
  if (*marker_ok) {
    // Skips any main-header bytes beyond the 13 that the reader consumed. With the 13-byte header
    // asserted below, this moves nowhere and the first block sits at offset 20.
    std::fseek(reader.stream, reader.main.header_size - 13, SEEK_CUR);
    for (;;) {
      // Taken before the reader consumes the header, so it is the block's own offset.
      const long start = std::ftell(reader.stream);
      // Any result other than SCAN_FILE ends the walk, end of archive included. The caller then
      // compares the count with the entries.
      if (FindNextFileBlock(&reader) != SCAN_FILE) break;
      blocks.push_back({reader.block, static_cast<size_t>(start)});
      // Seeking to next_block skips the block's data area instead of continuing wherever the
      // reader stopped.
      std::fseek(reader.stream, reader.next_block, SEEK_SET);
    }
  }
  std::fclose(reader.stream);
  return blocks;
}

// 0xCBF43926 is the standard CRC-32 check value for "123456789". The third argument carries a
// running CRC.
TEST(ArchiveWriter, Crc32KnownValues) {
  EXPECT_EQ(Crc32("123456789", 9), 0xCBF43926u);
  EXPECT_EQ(Crc32("", 0), 0u);
  // Continuing in pieces gives the same as one call.
  EXPECT_EQ(Crc32("6789", 4, Crc32("12345", 5)), 0xCBF43926u);
}

// A directory, compressible text, incompressible noise and an empty file, packed in four modes.
TEST(ArchiveWriter, HeadersAsTheReaderSeesThem) {
  const std::vector<uint8_t> text = TextLike(20000, 1);
  const std::vector<uint8_t> noise = RandomBytes(5000, 2);
  const std::vector<ArchiveEntry> entries = {DirectoryEntry("zelnar"), FileEntry("zelnar\\notes.txt", text),
                                             FileEntry("zelnar\\noise.bin", noise), FileEntry("empty.cfg", {})};
  struct Case {
    const char* label;
    bool solid;
    bool store;
    uint16_t main_flags;
    uint8_t method[4];      // expected method per entry
    uint16_t solid_bit[4];  // expected 0x0010 per entry
  };
  // Method 0x30 means stored and 0x32 compressed. Main flag 0x0008 pairs with a solid archive. Per
  // entry, 0x0010 is the solid flag the writer sets.
  const Case cases[] = {
      {"plain", false, false, 0, {0x30, 0x32, 0x30, 0x30}, {0, 0, 0, 0}},  // noise does not shrink: stored
      {"solid", true, false, 0x0008, {0x30, 0x32, 0x32, 0x32}, {0, 0, 0x10, 0x10}},
      {"stored", false, true, 0, {0x30, 0x30, 0x30, 0x30}, {0, 0, 0, 0}},
      {"stored solid", true, true, 0x0008, {0x30, 0x30, 0x30, 0x30}, {0, 0x10, 0x10, 0x10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    CompressOptions options;
    options.solid = c.solid;
    options.store = c.store;
    options.level = 2;
    const CompressResult result = CompressEntries(entries, options);
    ASSERT_TRUE(result.ok) << result.error;
    const std::vector<uint8_t>& a = result.archive;
    ASSERT_GE(a.size(), 20u);
    // The seven marker bytes open every archive.
    EXPECT_EQ(std::vector<uint8_t>(a.begin(), a.begin() + 7), (std::vector<uint8_t>{0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00}));
    // Main header checksum: the low 16 bits of the CRC over the 11 bytes from offset 9 to 20,
    // stored at offset 7.
    EXPECT_EQ(Le16(a, 7), Crc32(a.data() + 9, 11) & 0xFFFF);
    MainHeader main{};
    bool marker_ok = false;
    const std::vector<ScannedBlock> blocks = Scan(a, &main, &marker_ok);
    ASSERT_TRUE(marker_ok);
    EXPECT_EQ(main.flags, c.main_flags);
    EXPECT_EQ(main.header_size, 13);
    ASSERT_EQ(blocks.size(), entries.size());
    // The first file block follows the 7-byte marker and the 13-byte main header.
    size_t expected_start = 20;
    for (size_t i = 0; i < blocks.size(); ++i) {
      const BlockHeader& h = blocks[i].header;
      SCOPED_TRACE(entries[i].name);
      EXPECT_EQ(blocks[i].start, expected_start) << "blocks follow each other without gaps";
      EXPECT_EQ(h.block_type, 0x74);
      EXPECT_EQ(std::string(h.name), entries[i].name);
      // 32 fixed bytes plus the name. "zelnar\\notes.txt" has 16 bytes, giving 48.
      EXPECT_EQ(h.header_size, 32 + entries[i].name.size());
      // 0x8000 appears on every file block in every mode.
      EXPECT_EQ(h.flags, 0x8000 | c.solid_bit[i]);
      EXPECT_EQ(h.unpacked_size, entries[i].data.size());
      EXPECT_EQ(h.file_crc, Crc32(entries[i].data.data(), entries[i].data.size()));
      EXPECT_EQ(h.unpack_version, 20);
      EXPECT_EQ(h.host_os, 2);
      EXPECT_EQ(h.method, c.method[i]);
      EXPECT_EQ(h.attributes, entries[i].attributes);
      EXPECT_EQ(h.file_time, DosTimeFromUnix(entries[i].mtime));
      // A stored entry's data area is the data itself, so the packed size equals the unpacked
      // size.
      if (h.method == 0x30) {
        EXPECT_EQ(h.packed_size, h.unpacked_size);
      }
      // Header checksum: CRC-32 of bytes 2 .. end of header, low 16 bits.
      EXPECT_EQ(Le16(a, blocks[i].start), Crc32(a.data() + blocks[i].start + 2, h.header_size - 2) & 0xFFFF);
      // The raw packed-size field at block offset 7 must agree with the reader's value.
      EXPECT_EQ(Le32(a, blocks[i].start + 7), h.packed_size);
      // The next block starts right after this header and its data area.
      expected_start += h.header_size + h.packed_size;
    }
    // The archive must end exactly after the last data area.
    EXPECT_EQ(expected_start, a.size()) << "no end block, nothing after the last data area";
    EXPECT_EQ(result.entries.size(), entries.size());
  }
}

// DOS times are local times; the test pins the zone to UTC and restores it after.
void SetZone(const char* zone) {
#if defined(_WIN32)
  _putenv_s("TZ", zone ? zone : "");
  _tzset();
#else
  if (zone) setenv("TZ", zone, 1);
  else unsetenv("TZ");
  tzset();
#endif
}

TEST(ArchiveWriter, DosTimeFromUnixSeconds) {
  // Copied because the pointer from getenv may not survive the setenv call.
  const char* old_tz = std::getenv("TZ");
  const std::string saved = old_tz ? old_tz : "";
  // POSIX form for a zone with zero offset.
  SetZone("UTC0");
  struct Case {
    int64_t seconds;
    uint32_t dos;
  };
  // DOS time fields: year minus 1980 at bit 25, month at 21, day at 16, hour at 11, minute at 5,
  // and seconds halved. For example, 12:34:56 stores 28 in the seconds field.
  const Case cases[] = {
      {315532800, (0u << 25) | (1u << 21) | (1u << 16)},                                          // 1980-01-01 00:00:00
      {951827696, (20u << 25) | (2u << 21) | (29u << 16) | (12u << 11) | (34u << 5) | (56u / 2)},  // 2000-02-29 12:34:56
      {1700000001, (43u << 25) | (11u << 21) | (14u << 16) | (22u << 11) | (13u << 5) | (21u / 2)},  // 2023-11-14 22:13:21
      {0, (0u << 25) | (1u << 21) | (1u << 16)},  // before 1980: the earliest DOS date
  };
  // EXPECT rather than ASSERT, so a mismatch still reaches the restore below.
  for (const Case& c : cases) EXPECT_EQ(DosTimeFromUnix(c.seconds), c.dos) << c.seconds;
  SetZone(old_tz ? saved.c_str() : nullptr);
}

TEST(ArchiveWriter, RejectsNamesAndSizesTheFormatCannotHold) {
  struct Case {
    std::string name;
    bool ok;
  };
  // 259 bytes is the longest accepted name. Refused: empty, absolute, drive-prefixed, "..", empty
  // component, trailing separator, '?', tab and forward slash. The single byte 0xE9 is accepted.
  const Case cases[] = {
      {std::string(259, 'a'), true},
      {std::string(260, 'a'), false},
      {"", false},
      {"\\abs", false},
      {"C:\\x", false},
      {"a\\..\\b", false},
      {"a\\\\b", false},
      {"a\\", false},
      {"what?.txt", false},
      {"tab\tname", false},
      {"a/b", false},
      {"zelnar\\maps\\q3dm1.bsp", true},
      {"caf\xE9.txt", true},
  };
  for (const Case& c : cases) {
    const CompressResult r = CompressEntries({FileEntry(c.name, {1, 2, 3})}, CompressOptions{});
    EXPECT_EQ(r.ok, c.ok) << "name of " << c.name.size() << " bytes: " << c.name.substr(0, 40);
    // A refusal must carry a message and must not leave a partial archive.
    if (!r.ok) {
      EXPECT_FALSE(r.error.empty());
      EXPECT_TRUE(r.archive.empty());
    }
  }
  // Windows would put both into one file.
  const CompressResult twice = CompressEntries({FileEntry("A.txt", {1}), FileEntry("a.TXT", {2})}, CompressOptions{});
  EXPECT_FALSE(twice.ok);
  EXPECT_NE(twice.error.find("duplicate"), std::string::npos);
}

TEST(ArchiveWriter, CollectTreeNamesSortsAndIsStable) {
  TempDir dir;
  namespace fs = std::filesystem;
  fs::create_directories(dir.path() / "mod" / "zelnar" / "maps");
  WriteFileText(dir.path() / "mod" / "zelnar" / "maps" / "b.bsp", "bsp");
  WriteFileText(dir.path() / "mod" / "zelnar" / "a.cfg", "cfg");
  WriteFileText(dir.path() / "mod" / "autoexec.cfg", "exec");
  WriteFileText(dir.path() / "extra.txt", "extra");
  WriteFileText(dir.path() / "mod" / fs::path(u8"caf\u00e9.txt"), "utf8");
  std::vector<ArchiveEntry> entries;
  std::string error;
  ASSERT_TRUE(CollectTree({(dir.path() / "mod").string(), (dir.path() / "extra.txt").string()}, &entries, &error))
      << error;
  std::vector<std::string> names;
  // Attribute 0x10 marks a directory, so a trailing "/" separates directories from files in the
  // expected list.
  for (const ArchiveEntry& e : entries) names.push_back(e.name + ((e.attributes & 0x10) ? "/" : ""));
  // Both roots merge into one sorted list. extra.txt sits among mod's top-level names, a directory
  // precedes its contents, and the UTF-8 name becomes the single byte 0xE9.
  EXPECT_EQ(names, (std::vector<std::string>{"autoexec.cfg", "caf\xE9.txt", "extra.txt", "zelnar/", "zelnar\\a.cfg",
                                             "zelnar\\maps/", "zelnar\\maps\\b.bsp"}));
  // Same inputs, same bytes.
  std::vector<ArchiveEntry> again;
  ASSERT_TRUE(CollectTree({(dir.path() / "mod").string(), (dir.path() / "extra.txt").string()}, &again, &error));
  // Collecting the same tree twice must yield byte-identical archives.
  EXPECT_EQ(CompressEntries(entries, CompressOptions{}).archive, CompressEntries(again, CompressOptions{}).archive);
}

TEST(ArchiveWriter, CollectTreeFailuresNameThePath) {
  TempDir dir;
  namespace fs = std::filesystem;
  struct Case {
    const char* label;
    std::string path;   // root given
    std::string named;  // text the message must contain
  };
  fs::create_directories(dir.path() / "wide");
  // This character has no 8-bit form, so collection must fail, naming "8-bit".
  WriteFileText(dir.path() / "wide" / fs::path(u8"\u65e5.txt"), "x");  // a CJK character: no 8-bit form
  fs::path deep = dir.path() / "long";
  // Six 50-character components exceed 259 bytes. The error_code keeps a refusal by the file
  // system from throwing.
  for (int i = 0; i < 6; ++i) deep /= std::string(50, 'd');
  std::error_code ignored;
  fs::create_directories(deep, ignored);
  const Case cases[] = {
      {"missing", (dir.path() / "nothing-here").string(), "nothing-here"},
      {"not 8-bit", (dir.path() / "wide").string(), "8-bit"},
#if !defined(_WIN32)  // Windows itself refuses such deep paths in the temporary directory
      {"too long", (dir.path() / "long").string(), "259"},
#endif
  };
  for (const Case& c : cases) {
    std::vector<ArchiveEntry> entries;
    std::string error;
    // Each failure returns false with a message that contains the expected text.
    EXPECT_FALSE(CollectTree({c.path}, &entries, &error)) << c.label;
    EXPECT_NE(error.find(c.named), std::string::npos) << c.label << ": " << error;
  }
}

}  // namespace
