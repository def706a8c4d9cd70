// The installer builder: the finished image must stay a valid PE image of the
// same kind, the archive section must be found by the installer's own walk with
// the sum the settings block expects, the block scan must stop at the padding, and
// bad stubs or options must be refused without output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>

#include "archive/block_reader.h"
#include "packer/archive_check.h"
#include "packer/pe_image.h"
#include "tests/support/pe_builder.h"
#include "tests/support/rar_builder.h"
#include "tests/support/test_support.h"
#include "workers/locate_archive.h"

namespace {

// MakeStub places the block here, and the damage cases write relative to it.
constexpr uint32_t kSettingsAt = 64;  // offset of the settings block inside .data

// Reads a little-endian 32-bit value; the top byte is widened before its shift, so shifting into
// bit 31 stays unsigned.
uint32_t Get32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
// Overwrites four existing bytes little-endian; b must already reach at + 4.
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Fills the block with marker, version and distinct stub values, so tests can tell values taken
// from options from values kept from the stub.
std::vector<uint8_t> SettingsBytes(uint32_t version = SETTINGS_VERSION) {
  BuildSettings s{};
  std::memcpy(s.marker, SETTINGS_MARKER, sizeof SETTINGS_MARKER);
  s.version = version;
  s.server_ipv4 = (127u << 24) | 1u;
  s.server_port = 80;
  std::strcpy(s.server_host, "stub-host");
  std::strcpy(s.website_host, "stub-site");
  std::strcpy(s.website_url, "http://stub-site/");
  std::strcpy(s.publisher, "Stub Publisher");
  std::vector<uint8_t> bytes(sizeof s);
  std::memcpy(bytes.data(), &s, sizeof s);
  return bytes;
}

// A stub like the front end's: code, then initialised data holding the settings block.
PeImage MakeStub(PeKind kind, bool with_settings = true, uint32_t version = SETTINGS_VERSION, int extra_sections = 0) {
  // Non-zero filler, so a write by the builder outside the settings block shows up in the byte
  // comparison.
  std::vector<uint8_t> data(2000, 0x11);
  if (with_settings) {
    const std::vector<uint8_t> block = SettingsBytes(version);
    std::copy(block.begin(), block.end(), data.begin() + kSettingsAt);
  }
  std::vector<PeSection> sections = {{".text", PatternBytes(3000, 7)}, {".data", data}};
  // Extra sections use up header space; the no-room test relies on one extra.
  for (int i = 0; i < extra_sections; ++i) sections.push_back({".rsrc", PatternBytes(100, 9)});
  return BuildPeImage(sections, kind);
}

// A directory and two stored files; data_size sets the first file's length and so the archive's
// length.
Bytes SmallArchive(size_t data_size) {
  return BuildArchive({DirectoryEntry("zelnar"), StoredFile("zelnar\\a.txt", PatternBytes(data_size, 3)),
                       StoredFile("zelnar\\b.bin", PatternBytes(777, 4))});
}

struct Built {
  std::vector<uint8_t> image;  // the finished installer
  InstallerImageInfo info;     // where the archive went
};

// Uses EXPECT rather than ASSERT because gtest's ASSERT cannot return from a function with a
// value; on failure the image comes back empty.
Built BuildOk(const std::vector<uint8_t>& stub, const Bytes& archive, const InstallerOptions& options = {}) {
  Built b{};
  std::string error;
  EXPECT_TRUE(BuildInstallerImage(stub, archive, options, &b.image, &b.info, &error)) << error;
  return b;
}

// Rounds v up to a multiple of a, e.g. AlignUp(4097, 4096) = 8192; a must not be zero.
uint64_t AlignUp(uint64_t v, uint64_t a) { return (v + a - 1) / a * a; }

// ---- the finished image is a valid image ---------------------------------------

class ImageKinds : public ::testing::TestWithParam<std::tuple<PeKind, size_t>> {};

// Runs for both image kinds and three archive sizes, six cases in all.
TEST_P(ImageKinds, HeadersSectionTableAndSizesStayConsistent) {
  const auto [kind, data_size] = GetParam();
  const PeImage stub = MakeStub(kind);
  const Bytes archive = SmallArchive(data_size);
  const Built built = BuildOk(stub.bytes, archive);

  auto before = std::make_unique<ImageLayout>();
  auto after = std::make_unique<ImageLayout>();
  std::string error;
  ASSERT_TRUE(ParsePeImage(stub.bytes.data(), stub.bytes.size(), before.get(), &error)) << error;
  ASSERT_TRUE(ParsePeImage(built.image.data(), built.image.size(), after.get(), &error)) << error;
  EXPECT_EQ(after->pe32_plus, kind == PeKind::Pe32Plus);
  // The builder adds exactly one section, the last, and ArchiveSectionIndex must name that same
  // section.
  ASSERT_EQ(after->section_count, before->section_count + 1);
  const ImageSection& rar = after->sections[after->section_count - 1];
  EXPECT_STREQ(rar.name, "_RAR_");
  EXPECT_EQ(ArchiveSectionIndex(*after), after->section_count - 1);

  // Raw data: aligned, running to the end of the file, archive intact, zero padding
  // of none or at least one whole block header.
  EXPECT_EQ(rar.raw_offset % after->file_alignment, 0u);
  EXPECT_EQ(rar.raw_size % after->file_alignment, 0u);
  EXPECT_EQ(static_cast<size_t>(rar.raw_offset) + rar.raw_size, built.image.size());
  // The raw data starts with the whole archive, the rest being padding.
  ASSERT_GE(rar.raw_size, archive.size());
  EXPECT_TRUE(std::equal(archive.begin(), archive.end(), built.image.begin() + rar.raw_offset));
  const size_t padding = rar.raw_size - archive.size();
  // Padding below MIN_ARCHIVE_PADDING is refused, so a reader after the archive meets either end
  // of file or zeros for a whole header.
  EXPECT_TRUE(padding == 0 || padding >= MIN_ARCHIVE_PADDING) << padding;
  for (size_t i = rar.raw_offset + archive.size(); i < built.image.size(); ++i) ASSERT_EQ(built.image[i], 0) << i;

  // Memory layout: after every other section, aligned, and SizeOfImage covering it.
  const ImageSection& last = after->sections[after->section_count - 2];
  EXPECT_EQ(rar.virtual_address % after->section_alignment, 0u);
  // The new section starts past the previous one in memory, whichever of its virtual and raw sizes
  // is larger.
  EXPECT_GE(rar.virtual_address, last.virtual_address + std::max(last.virtual_size, last.raw_size));
  // SizeOfImage ends at the new section rounded up; address 0x5000, size 0x1234 and alignment
  // 0x1000 give 0x7000.
  EXPECT_EQ(after->size_of_image, AlignUp(rar.virtual_address + rar.virtual_size, after->section_alignment));
  EXPECT_EQ(rar.characteristics, ARCHIVE_SECTION_FLAGS);
  // The header size is unchanged, so the new section header must fit in the existing header space.
  EXPECT_EQ(after->size_of_headers, before->size_of_headers);

  // SizeOfInitializedData grows by the section, the checksum is the image's.
  const uint32_t init_at = after->optional_offset + 8;
  EXPECT_EQ(Get32(built.image, init_at), Get32(stub.bytes, init_at) + rar.raw_size);
  const uint32_t checksum_at = ChecksumFieldOffset(*after);
  // The checksum is recomputed over the finished image with its own field skipped.
  EXPECT_EQ(Get32(built.image, checksum_at), PeChecksum(built.image.data(), built.image.size(), checksum_at));

  // The old sections' bytes are untouched, but for the settings block.
  const uint32_t data_at = stub.raw_offsets[1];
  for (uint32_t i = stub.raw_offsets[0]; i < stub.bytes.size(); ++i) {
    // The settings block is skipped because the builder rewrites it.
    if (i >= data_at + kSettingsAt && i < data_at + kSettingsAt + sizeof(BuildSettings)) continue;
    ASSERT_EQ(built.image[i], stub.bytes[i]) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Builder, ImageKinds,
                         ::testing::Combine(::testing::Values(PeKind::Pe32, PeKind::Pe32Plus),
                                            // archives of 933, 1023 (one byte short) and 40923 bytes
                                            ::testing::Values(size_t{10}, size_t{100}, size_t{40000})));

// Archive lengths that end exactly on, just short of, and well short of the file
// alignment: the padding must never be a partial block header.
TEST(InstallerImage, PaddingIsNoneOrAWholeHeaderForEveryArchiveLength) {
  const PeImage stub = MakeStub(PeKind::Pe32);
  // Lengths around the 512-byte file alignment: 512 needs no padding, 511 has one spare byte, and
  // 481 and 480 leave 31 and 32 spare bytes before the boundary.
  for (size_t length : {size_t{512}, size_t{511}, size_t{512 - 31}, size_t{512 - 32}, size_t{1000}, size_t{1024}}) {
    Bytes archive = SmallArchive(10);
    archive.resize(length, 0x5A);  // cut or extended: only the length matters here
    const Built built = BuildOk(stub.bytes, archive);
    // archive_size counts the archive plus its padding, so the difference is the padding.
    const size_t padding = built.info.archive_size - length;
    EXPECT_TRUE(padding == 0 || padding >= MIN_ARCHIVE_PADDING) << "length " << length << " padding " << padding;
    // The padded size is always whole 512-byte units, the file alignment of the test stubs.
    EXPECT_EQ(built.info.archive_size % 512, 0u);
  }
}

// ---- what the installer sees ------------------------------------------------------

TEST(InstallerImage, InstallerWalkFindsTheSectionAndItsSumMatchesTheSetting) {
  // The image is written to disk so the installer's own file-based walk and sum run on it.
  TempDir dir;
  const PeImage stub = MakeStub(NATIVE_PE_KIND);
  for (size_t size : {size_t{10}, size_t{100}, size_t{70000}}) {
    const Built built = BuildOk(stub.bytes, SmallArchive(size));
    const auto path = dir.path() / "setup.exe";
    WriteFileBytes(path, built.image);

    int32_t offset = -1, length = -1;
    char scratch[1024];
    // The walk signals success by returning null; the expected offset and length are the
    // builder's.
    ASSERT_EQ(FindArchiveSection(path.string().c_str(), &offset, &length, scratch, sizeof scratch), nullptr);
    EXPECT_EQ(static_cast<uint32_t>(offset), built.info.archive_offset);
    EXPECT_EQ(static_cast<uint32_t>(length), built.info.archive_size);

    FILE* f = std::fopen(path.string().c_str(), "rb");
    ASSERT_NE(f, nullptr);
    // SumArchiveBytes reads from the current position, so the stream must first be moved to the
    // archive offset.
    std::fseek(f, offset, SEEK_SET);
    int32_t total = 0;
    const uint32_t sum = SumArchiveBytes(f, length, nullptr, nullptr, &total);
    std::fclose(f);
    EXPECT_EQ(total, length);
    BuildSettings settings{};
    ReadSettingsBlock(built.image.data(), built.info.settings_offset, &settings);
    // The installer's sum must equal the one the builder stored in the settings block and the one
    // it reported in info.
    EXPECT_EQ(sum, settings.expected_archive_sum);
    EXPECT_EQ(sum, built.info.archive_sum);
  }
}

// Reading blocks from the archive offset must find all three entries, then stop with SCAN_END on
// the zero padding rather than an error.
TEST(InstallerImage, BlockScanEndsAtTheZeroPaddingWithEveryEntryFound) {
  TempDir dir;
  for (size_t size : {size_t{10}, size_t{100}, size_t{5000}}) {
    const Built built = BuildOk(MakeStub(PeKind::Pe32).bytes, SmallArchive(size));
    const auto path = dir.path() / "setup.exe";
    WriteFileBytes(path, built.image);
    ArchiveReader reader{};
    reader.stream = std::fopen(path.string().c_str(), "rb");
    ASSERT_NE(reader.stream, nullptr);
    std::fseek(reader.stream, built.info.archive_offset, SEEK_SET);
    ASSERT_TRUE(CheckArchiveMarker(&reader));
    std::vector<std::string> names;
    ScanResult scan;
    while ((scan = FindNextFileBlock(&reader)) == SCAN_FILE) {
      names.push_back(reader.block.name);
      // next_block holds the offset of the following block; the loop seeks there itself.
      std::fseek(reader.stream, reader.next_block, SEEK_SET);
    }
    std::fclose(reader.stream);
    EXPECT_EQ(scan, SCAN_END);
    EXPECT_EQ(names, (std::vector<std::string>{"zelnar", "zelnar\\a.txt", "zelnar\\b.bin"})) << size;

    // CheckArchiveFile must locate the archive inside the image on its own and find no failures.
    ArchiveCheck check;
    std::string error;
    ASSERT_TRUE(CheckArchiveFile(path.string(), &check, &error)) << error;
    EXPECT_TRUE(check.in_image);
    EXPECT_EQ(check.failed, 0);
    EXPECT_TRUE(check.errors.empty());
  }
}

// Building is deterministic: identical inputs give identical bytes, and a file one byte longer
// changes the output.
TEST(InstallerImage, SameInputsGiveTheSameBytes) {
  const PeImage stub = MakeStub(PeKind::Pe32);
  InstallerOptions options;
  options.server_host = "zelnar.example";
  const Built first = BuildOk(stub.bytes, SmallArchive(300), options);
  const Built second = BuildOk(stub.bytes, SmallArchive(300), options);
  EXPECT_EQ(first.image, second.image);
  const Built other = BuildOk(stub.bytes, SmallArchive(301), options);
  EXPECT_NE(first.image, other.image);
}

// Options given replace the stub's settings; port, website host and URL, not given, keep the
// stub's values.
TEST(InstallerImage, OptionsFillTheSettingsAndOthersKeepTheStubValues) {
  const PeImage stub = MakeStub(PeKind::Pe32);
  InstallerOptions options;
  options.has_manifest_sum = true;
  options.manifest_sum = 0xDEADBEEF;
  options.has_server_ipv4 = true;
  // ParseIpv4 puts the first number in the top byte, as the expected value below shows.
  ASSERT_TRUE(ParseIpv4("192.0.2.17", &options.server_ipv4));
  options.server_host = "files.zelnar.example";
  options.publisher = "Zelnar Team";
  const Built built = BuildOk(stub.bytes, SmallArchive(50), options);
  BuildSettings s{};
  ReadSettingsBlock(built.image.data(), built.info.settings_offset, &s);
  EXPECT_EQ(s.expected_manifest_sum, 0xDEADBEEFu);
  EXPECT_EQ(s.server_ipv4, (192u << 24) | (0u << 16) | (2u << 8) | 17u);
  EXPECT_EQ(s.server_port, 80u);  // not given: the stub's
  EXPECT_STREQ(s.server_host, "files.zelnar.example");
  EXPECT_STREQ(s.website_host, "stub-site");
  EXPECT_STREQ(s.website_url, "http://stub-site/");
  EXPECT_STREQ(s.publisher, "Zelnar Team");
  EXPECT_EQ(s.version, SETTINGS_VERSION);
  // A shorter text leaves no tail of the longer one it replaced.
  const uint8_t* host = built.image.data() + built.info.settings_offset + offsetof(BuildSettings, server_host);
  // Checks every byte from the new text's end to the field's end.
  for (size_t i = std::strlen("files.zelnar.example"); i < sizeof s.server_host; ++i) ASSERT_EQ(host[i], 0) << i;
}

// A COFF symbol table after the sections, pointed to at NT header offset 12 with its count at 16,
// must stay where it is, with the archive placed after it.
TEST(InstallerImage, CoffSymbolTableAfterTheSectionsIsKeptBeforeTheArchive) {
  PeImage stub = MakeStub(PeKind::Pe32);
  const uint32_t symbols_at = static_cast<uint32_t>(stub.bytes.size());
  stub.bytes.resize(stub.bytes.size() + 300, 0x77);
  Put32(stub.bytes, stub.nt_offset + 12, symbols_at);
  Put32(stub.bytes, stub.nt_offset + 16, 10);
  const Built built = BuildOk(stub.bytes, SmallArchive(50));
  EXPECT_EQ(Get32(built.image, stub.nt_offset + 12), symbols_at);
  EXPECT_EQ(Get32(built.image, stub.nt_offset + 16), 10u);
  for (uint32_t i = symbols_at; i < symbols_at + 300; ++i) ASSERT_EQ(built.image[i], 0x77) << i;
  // The 300 symbol bytes round up to one 512-byte step past symbols_at.
  EXPECT_EQ(built.info.archive_offset, symbols_at + 512);  // the next aligned place
  EXPECT_EQ(built.info.archive_offset + built.info.archive_size, built.image.size());
}

// ---- refusals ---------------------------------------------------------------------

struct BadStub {
  const char* what;                              // the case
  std::function<void(std::vector<uint8_t>&, const PeImage&)> damage;  // turns the good stub bad
  const char* expected;                          // part of the reason
};

// Each case damages a fresh copy of a good PE32 stub; the build must fail, give the expected
// reason and leave the output vector untouched.
TEST(InstallerImage, BadStubsAreRefusedWithAReason) {
  const std::vector<BadStub> cases = {
      {"empty file", [](auto& b, auto&) { b.clear(); }, "MZ"},
      {"text file", [](auto& b, auto&) { b.assign(200, 'x'); }, "MZ"},
      {"no PE signature", [](auto& b, const PeImage& s) { b[s.nt_offset] = 'N'; }, "PE signature"},
      {"e_lfanew past the end", [](auto& b, auto&) { Put32(b, 60, 0x7FFFFF00); }, "PE signature"},
      {"cut inside the section table", [](auto& b, const PeImage& s) { b.resize(s.section_table_offset + 50); },
       "cut short"},
      {"section data past the end", [](auto& b, const PeImage& s) { b.resize(s.raw_offsets[1] + 100); },
       "past the end"},
      {"no settings block",
       [](auto& b, const PeImage& s) { std::memset(&b[s.raw_offsets[1] + kSettingsAt], 0, 16); }, "no settings block"},
      {"settings of another version",
       [](auto& b, const PeImage& s) { Put32(b, s.raw_offsets[1] + kSettingsAt + 16, 7); }, "version 7"},
      {"settings block twice",
       [](auto& b, const PeImage& s) {
         // Puts a second copy of the block 1000 bytes into .data, beside the one at kSettingsAt.
         const std::vector<uint8_t> block = SettingsBytes();
         std::copy(block.begin(), block.end(), b.begin() + s.raw_offsets[1] + 1000);
       },
       "more than one"},
      {"settings beyond the mapped part",
       [](auto& b, const PeImage& s) { Put32(b, s.section_table_offset + 40 + 8, kSettingsAt + 100); }, "outside"},
      {"header space taken",
       [](auto& b, const PeImage& s) { b[s.section_table_offset + 2 * 40 + 5] = 1; }, "no room"},
      {"already an installer",
       [](auto& b, const PeImage& s) { std::memcpy(&b[s.section_table_offset + 40], "_RAR_\0\0", 8); }, "already"},
      {"signed",
       [](auto& b, const PeImage& s) {
         // Points the certificate data directory, entry 4 at 8 bytes each, at 64 appended bytes.
         // 24 skips the signature and file header, and 96 is where PE32 data directories begin.
         const auto at = static_cast<uint32_t>(b.size());
         b.resize(b.size() + 64, 1);
         Put32(b, s.nt_offset + 24 + 96 + 8 * 4, at);
         Put32(b, s.nt_offset + 24 + 96 + 8 * 4 + 4, 64);
       },
       "signed"},
      {"data after the sections", [](auto& b, auto&) { b.resize(b.size() + 64, 1); }, "after its last section"},
      {"symbol table pointer elsewhere",
       [](auto& b, const PeImage& s) {
         // The symbol table pointer lands 16 bytes into the appended data rather than at its
         // start, so those bytes do not count as a symbol table.
         const auto at = static_cast<uint32_t>(b.size());
         b.resize(b.size() + 64, 1);
         Put32(b, s.nt_offset + 12, at + 16);
       },
       "not a symbol table"},
  };
  for (const BadStub& c : cases) {
    const PeImage stub = MakeStub(PeKind::Pe32);
    std::vector<uint8_t> bytes = stub.bytes;
    c.damage(bytes, stub);
    // The output starts non-empty, so the check below can see it was left alone.
    std::vector<uint8_t> image = {1, 2, 3};
    std::string error;
    // info may be null; only the image and the error are asked for here.
    EXPECT_FALSE(BuildInstallerImage(bytes, SmallArchive(10), {}, &image, nullptr, &error)) << c.what;
    EXPECT_NE(error.find(c.expected), std::string::npos) << c.what << ": " << error;
    EXPECT_EQ(image, (std::vector<uint8_t>{1, 2, 3})) << c.what;
  }
}

TEST(InstallerImage, StubWithoutRoomForAnotherSectionHeaderIsRefused) {
  for (PeKind kind : {PeKind::Pe32, PeKind::Pe32Plus}) {
    // Three sections fill the single 512-byte header block of the test images.
    const PeImage stub = MakeStub(kind, true, SETTINGS_VERSION, 1);
    std::vector<uint8_t> image;
    std::string error;
    // Three sections leave no room for another section header in the header block.
    EXPECT_FALSE(BuildInstallerImage(stub.bytes, SmallArchive(10), {}, &image, nullptr, &error));
    EXPECT_NE(error.find("no room for one more section header"), std::string::npos) << error;
  }
  // The same when the bytes after the table happen to be zero: they belong to the
  // first section's data all the same.
  std::vector<uint8_t> text(3000, 0);
  std::vector<uint8_t> data(2000, 0);
  const std::vector<uint8_t> block = SettingsBytes();
  std::copy(block.begin(), block.end(), data.begin() + kSettingsAt);
  // Same three sections, but with all-zero .text data right after the table.
  const PeImage zeros = BuildPeImage({{".text", text}, {".data", data}, {".rsrc", PatternBytes(100)}}, PeKind::Pe32);
  std::vector<uint8_t> image;
  std::string error;
  EXPECT_FALSE(BuildInstallerImage(zeros.bytes, SmallArchive(10), {}, &image, nullptr, &error));
  EXPECT_NE(error.find("no room for one more section header"), std::string::npos) << error;
}

TEST(InstallerImage, ArchiveWithoutMarkerIsRefused) {
  const PeImage stub = MakeStub(PeKind::Pe32);
  std::vector<uint8_t> image;
  std::string error;
  // 100 bytes without the RAR marker at their start are refused before any building.
  EXPECT_FALSE(BuildInstallerImage(stub.bytes, Bytes(100, 0x41), {}, &image, nullptr, &error));
  EXPECT_NE(error.find("RAR marker"), std::string::npos) << error;
}

struct OptionCase {
  const char* what;              // the case
  InstallerOptions options;      // values to check
  const char* expected;          // part of the reason; null when valid
};

TEST(InstallerOptionsCheck, UnsafeOrOversizedValuesAreRefused) {
  // Starts from default options and applies one change.
  const auto with = [](auto set) {
    InstallerOptions o;
    set(o);
    return o;
  };
  const std::vector<OptionCase> cases = {
      {"defaults", {}, nullptr},
      {"plain values", with([](InstallerOptions& o) {
         o.server_host = "zelnar.example";
         o.website_url = "https://zelnar.example/news?x=1";
         o.publisher = "Zelnar Project, Inc.";
       }),
       nullptr},
      {"host with a line break", with([](InstallerOptions& o) { o.server_host = "a.example\r\nX-Evil: 1"; }),
       "control character"},
      {"host with a blank", with([](InstallerOptions& o) { o.server_host = "a example"; }), "blank"},
      {"site host with a blank", with([](InstallerOptions& o) { o.website_host = "a b"; }), "blank"},
      {"local program as site", with([](InstallerOptions& o) { o.website_url = "C:\\Windows\\system32\\calc.exe"; }),
       "http://"},
      {"file URL as site", with([](InstallerOptions& o) { o.website_url = "file:///etc/passwd"; }), "http://"},
      {"host too long", with([](InstallerOptions& o) { o.server_host = std::string(128, 'h'); }), "longer than 127"},
      {"host just fits", with([](InstallerOptions& o) { o.server_host = std::string(127, 'h'); }), nullptr},
      {"publisher too long", with([](InstallerOptions& o) { o.publisher = std::string(256, 'p'); }), "longer than 255"},
      {"publisher with a tab", with([](InstallerOptions& o) { o.publisher = "A\tB"; }), "control"},
      {"port 0", with([](InstallerOptions& o) { o.has_port = true; o.port = 0; }), "port"},
      {"port 65536", with([](InstallerOptions& o) { o.has_port = true; o.port = 65536; }), "port"},
      {"port 8080", with([](InstallerOptions& o) { o.has_port = true; o.port = 8080; }), nullptr},
  };
  // A null expected means the values must pass; otherwise they must fail with that text in the
  // reason.
  for (const OptionCase& c : cases) {
    std::string error;
    const bool ok = ValidateInstallerOptions(c.options, &error);
    if (c.expected == nullptr) {
      EXPECT_TRUE(ok) << c.what << ": " << error;
    } else {
      EXPECT_FALSE(ok) << c.what;
      EXPECT_NE(error.find(c.expected), std::string::npos) << c.what << ": " << error;
    }
  }
}

// Accepts exactly four dot-separated decimal numbers up to 255 and nothing else; a trailing blank,
// an empty part or the four-digit 0001 is refused.
TEST(InstallerOptionsCheck, Ipv4AddressesAreReadStrictly) {
  const struct {
    const char* text;  // input
    bool ok;           // accepted
    uint32_t value;    // the address when accepted
  } cases[] = {
      {"127.0.0.1", true, 0x7F000001}, {"0.0.0.0", true, 0},       {"255.255.255.255", true, 0xFFFFFFFF},
      {"10.1.2.3", true, 0x0A010203},  {"256.0.0.1", false, 0},    {"1.2.3", false, 0},
      {"1.2.3.4.5", false, 0},         {"1.2.3.4 ", false, 0},     {"", false, 0},
      {"a.b.c.d", false, 0},           {"1..2.3", false, 0},       {"0001.2.3.4", false, 0},
  };
  for (const auto& c : cases) {
    uint32_t value = 0;
    EXPECT_EQ(ParseIpv4(c.text, &value), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
}

// ---- sums ---------------------------------------------------------------------

TEST(ByteSums, BytesCountAsSignedValuesInAWrappingTotal) {
  const struct {
    std::vector<uint8_t> bytes;  // input
    uint32_t sum;                // expected
  } cases[] = {
      {{}, 0u},
      {{0x01, 0xFF}, 0u},
      {{0x80}, 0xFFFFFF80u},
      {{0x7F, 0x7F}, 254u},
      {{0xFF, 0xFF, 0xFF}, 0xFFFFFFFDu},
  };
  // Bytes are added as signed values in a wrapping 32-bit total: 0x80 adds -128, giving
  // 0xFFFFFF80, and 0x01 with 0xFF gives 1 − 1 = 0.
  for (const auto& c : cases) EXPECT_EQ(SignedByteSum(c.bytes.data(), c.bytes.size()), c.sum);
}

TEST(ByteSums, ImageChecksumFoldsCarriesSkipsItsFieldAndAddsTheLength) {
  // Words 0x0001, 0xFFFF fold to 0x0001; the length 8 is added; the field at 4 is skipped.
  const std::vector<uint8_t> bytes = {0x01, 0x00, 0xFF, 0xFF, 0xAA, 0xBB, 0xCC, 0xDD};
  // The words 0xBBAA and 0xDDCC at offsets 4 to 7 form the checksum field and are left out.
  EXPECT_EQ(PeChecksum(bytes.data(), bytes.size(), 4), 0x0001u + 8u);
  // An odd length counts the last byte as a low half.
  const std::vector<uint8_t> odd = {0x10, 0x00, 0x20};
  // Offset 100 lies past the data, so nothing is skipped; the lone 0x20 is added as a low byte.
  EXPECT_EQ(PeChecksum(odd.data(), odd.size(), 100), 0x10u + 0x20u + 3u);
}

}  // namespace
