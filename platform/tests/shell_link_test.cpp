// Shell links on both sides: a link saved is read back with the same fields, and
// the .lnk layout codec agrees with the system's own link object where there is
// one (under wine64), so links written by either side read on the other.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/shell_link.h"
#include "platform/shell_link_format.h"
#include "tests/support/test_support.h"

namespace {
namespace fs = std::filesystem;
using shell_link_format::DecodeShellLink;
using shell_link_format::EncodeShellLink;

// The struct is zeroed first, so strncpy limited to capacity - 1 always leaves a terminator; a
// text of exactly capacity - 1 characters fills a field and keeps its last zero byte.
ShellLinkText MakeText(const char* description, const char* icon, int32_t index, const char* target,
                       const char* working_dir, const char* arguments) {
  ShellLinkText text;
  std::memset(&text, 0, sizeof text);
  std::strncpy(text.description, description, LINK_TEXT_CAPACITY - 1);
  std::strncpy(text.icon_path, icon, LINK_TEXT_CAPACITY - 1);
  text.icon_index = index;
  std::strncpy(text.target, target, LINK_TEXT_CAPACITY - 1);
  std::strncpy(text.working_dir, working_dir, LINK_TEXT_CAPACITY - 1);
  std::strncpy(text.arguments, arguments, LINK_TEXT_CAPACITY - 1);
  return text;
}

// Every field is compared, the icon index included.
void ExpectSameFields(const ShellLinkText& a, const ShellLinkText& b) {
  EXPECT_STREQ(a.description, b.description);
  EXPECT_STREQ(a.icon_path, b.icon_path);
  EXPECT_EQ(a.icon_index, b.icon_index);
  EXPECT_STREQ(a.target, b.target);
  EXPECT_STREQ(a.working_dir, b.working_dir);
  EXPECT_STREQ(a.arguments, b.arguments);
}

// The longest text that fits a field with its terminator.
const std::string kLong(LINK_TEXT_CAPACITY - 1, 'L');

// A link with every field set, one with only a target, and one with a nonzero icon index.
std::vector<ShellLinkText> SampleLinks() {
  return {
      MakeText("Play Zelnar", "C:\\Game\\zelnar\\zelnar.ico", 0, "C:\\Game\\quake3.exe", "C:\\Game",
               "+set fs_game zelnar"),
      MakeText("", "", 0, "C:\\x.exe", "", ""),
      MakeText("icon index", "C:\\icons.dll", 12, "D:\\Spiele\\Quake III Arena\\quake3.exe", "D:\\Spiele", "-a -b"),
  };
}

// ---- the layout codec ----

TEST(ShellLinkFormat, EncodedLinksDecodeToTheSameFields) {
  std::vector<ShellLinkText> links = SampleLinks();
  // Fields at full length and a negative icon index must survive encoding too.
  links.push_back(MakeText(kLong.c_str(), kLong.c_str(), -3, kLong.c_str(), kLong.c_str(), kLong.c_str()));
  // Single-byte text with bytes above 0x7F must come back unchanged.
  links.push_back(MakeText("caf\xE9", "", 0, "C:\\Spiele\\\xFC" "ber.exe", "C:\\Spiele", "\xA0"));
  for (const ShellLinkText& link : links) {
    SCOPED_TRACE(link.description);
    const std::vector<uint8_t> bytes = EncodeShellLink(link);
    ShellLinkText back;
    // A failed decode ends this iteration so back is never compared unset.
    ASSERT_TRUE(DecodeShellLink(bytes.data(), bytes.size(), &back));
    ExpectSameFields(back, link);
  }
}

TEST(ShellLinkFormat, HeaderIsTheDocumentedOne) {
  const std::vector<uint8_t> bytes = EncodeShellLink(SampleLinks()[0]);
  // The fixed header is 76 bytes long, as the hand-built link in the next test shows.
  ASSERT_GE(bytes.size(), 76u);
  const uint8_t expected_start[20] = {0x4C, 0, 0, 0, 0x01, 0x14, 0x02, 0, 0, 0, 0, 0,
                                      0xC0, 0,    0, 0, 0,    0,    0,    0x46};
  EXPECT_EQ(std::memcmp(bytes.data(), expected_start, sizeof expected_start), 0);
  // The flags sit little-endian at bytes 20 and 21; only their low 16 bits are read.
  const uint32_t flags = bytes[20] | (bytes[21] << 8);
  // link info, name, working directory, arguments, icon location; ANSI strings
  EXPECT_EQ(flags, 0x2u | 0x4u | 0x10u | 0x20u | 0x40u);
  // Ends with the terminal block.
  EXPECT_EQ(std::vector<uint8_t>(bytes.end() - 4, bytes.end()), (std::vector<uint8_t>{0, 0, 0, 0}));
}

// A link as a Windows shell writes it: an item id list before the link info,
// Unicode strings, and link info with the optional Unicode path offsets.
TEST(ShellLinkFormat, ReadsUnicodeLinksWithAnItemIdList) {
  // The link is built by hand, every number little-endian.
  std::vector<uint8_t> b;
  // Low byte first.
  auto u16 = [&](uint32_t v) { b.push_back(v & 0xFF); b.push_back((v >> 8) & 0xFF); };
  auto u32 = [&](uint32_t v) { u16(v & 0xFFFF); u16(v >> 16); };
  // A string is its length in characters and then one 16-bit unit per character; this only holds
  // for ASCII text.
  auto wide = [&](const std::string& s) { u16(static_cast<uint32_t>(s.size())); for (char c : s) u16(static_cast<uint8_t>(c)); };
  u32(0x4C);
  const uint8_t clsid[16] = {0x01, 0x14, 0x02, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46};
  b.insert(b.end(), clsid, clsid + 16);
  // Beyond the flags the encoder writes, 0x1 adds an item id list and 0x80 Unicode strings.
  u32(0x1 | 0x2 | 0x4 | 0x10 | 0x20 | 0x40 | 0x80);
  // Eight zero words bring the header to 56 bytes, so the resize below changes nothing.
  for (int i = 0; i < 8; ++i) u32(0);  // attributes, three times, size
  // icon index lies at offset 56
  b.resize(56);
  // Icon index 5 at offset 56; the words after it fill the header to 76 bytes.
  u32(5);
  u32(1);
  u16(0);
  u16(0);
  u32(0);
  u32(0);
  ASSERT_EQ(b.size(), 76u);
  // 6 bytes: the item's own size word, its 2-byte payload, and the zero terminator.
  u16(6);  // item id list: one item of 4 bytes and the terminating zero
  u16(4);
  u16(0xABCD);
  u16(0);
  // The ANSI path differs on purpose, so the result shows which path the decoder takes.
  const std::string ansi_path = "C:\\WRONG";
  const std::u16string wide_path = u"C:\\Game\\quake3.exe";
  // With a 0x24-byte header and a 17-byte volume block, the ANSI path starts at 53, its suffix at
  // 62, the Unicode path at 63, its suffix at 101 (18 characters plus a terminator, two bytes
  // each), and the total is 103.
  const uint32_t header = 0x24;
  const uint32_t volume_at = header;
  const uint32_t volume_size = 0x11;
  const uint32_t ansi_at = volume_at + volume_size;
  const uint32_t suffix_at = ansi_at + static_cast<uint32_t>(ansi_path.size()) + 1;
  const uint32_t wide_at = suffix_at + 1;
  const uint32_t wide_suffix_at = wide_at + 2 * static_cast<uint32_t>(wide_path.size() + 1);
  const uint32_t total = wide_suffix_at + 2;
  // The link info header: nine 32-bit words, 0x24 bytes, with the offsets worked out above.
  u32(total);
  u32(header);
  u32(1);
  u32(volume_at);
  u32(ansi_at);
  u32(0);
  u32(suffix_at);
  u32(wide_at);
  u32(wide_suffix_at);
  u32(volume_size);
  u32(3);
  u32(0);
  u32(0x10);
  // The final byte of the 17-byte volume block.
  b.push_back(0);
  b.insert(b.end(), ansi_path.begin(), ansi_path.end());
  b.push_back(0);
  b.push_back(0);
  for (char16_t c : wide_path) u16(c);
  u16(0);
  u16(0);
  // String data in the order description, working directory, arguments, icon location; the
  // expectations below match that order.
  wide("Quake III Arena");
  wide("C:\\Game");
  wide("+set fs_game zelnar");
  wide("C:\\Game\\quake3.exe");
  // The terminal block.
  u32(0);
  ShellLinkText text;
  ASSERT_TRUE(DecodeShellLink(b.data(), b.size(), &text));
  EXPECT_STREQ(text.target, "C:\\Game\\quake3.exe");  // the Unicode path wins
  EXPECT_STREQ(text.description, "Quake III Arena");
  EXPECT_STREQ(text.working_dir, "C:\\Game");
  EXPECT_STREQ(text.arguments, "+set fs_game zelnar");
  EXPECT_STREQ(text.icon_path, "C:\\Game\\quake3.exe");
  EXPECT_EQ(text.icon_index, 5);
}

// Each case starts from a good encoding and breaks one thing.
TEST(ShellLinkFormat, DamagedFilesAreRejectedWithoutReadingPastTheEnd) {
  const std::vector<uint8_t> good = EncodeShellLink(SampleLinks()[0]);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"empty", {}},
      {"header cut", std::vector<uint8_t>(good.begin(), good.begin() + 75)},
      {"wrong header size", [&] { auto b = good; b[0] = 0x4D; return b; }()},
      {"wrong class id", [&] { auto b = good; b[19] = 0x47; return b; }()},
      {"link info longer than the file", [&] { auto b = good; b[76] = 0xFF; b[77] = 0xFF; return b; }()},
      {"string data cut", std::vector<uint8_t>(good.begin(), good.end() - 12)},
      {"item id list longer than the file", [&] { auto b = good; b[20] |= 1; return b; }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An exact-size copy lets the address sanitizer see any read past the end.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[c.bytes.size()]);
    // The empty case has nothing to copy.
    if (!c.bytes.empty()) std::memcpy(exact.get(), c.bytes.data(), c.bytes.size());
    ShellLinkText text;
    EXPECT_FALSE(DecodeShellLink(exact.get(), c.bytes.size(), &text));
  }
}

// ---- files, through the platform's own link support ----

TEST(ShellLink, SavedLinksLoadWithTheSameFields) {
  TempDir dir;
  // All link calls are made between BeginShellLinks and EndShellLinks.
  BeginShellLinks();
  int n = 0;
  for (const ShellLinkText& link : SampleLinks()) {
    SCOPED_TRACE(link.description);
    // Files are named link0.lnk, link1.lnk and so on.
    const std::string file = (dir.path() / ("link" + std::to_string(n++) + ".lnk")).string();
    ASSERT_EQ(SaveShellLink(file.c_str(), &link), 1);
    ShellLinkText back;
    ASSERT_EQ(LoadShellLink(file.c_str(), &back), 1);
    ExpectSameFields(back, link);
  }
  EndShellLinks();
}

TEST(ShellLink, FilesThatAreNoLinksDoNotLoad) {
  TempDir dir;
  // A text file with a .lnk name is not a link; a missing file is tried as well.
  WriteFileText(dir.path() / "text.lnk", "[InternetShortcut]\r\nURL=http://example/");
  BeginShellLinks();
  for (const fs::path& file : {dir.path() / "text.lnk", dir.path() / "missing.lnk"}) {
    ShellLinkText text;
    // Filling with 'x' shows that a failed load still leaves target and working directory empty.
    std::memset(&text, 'x', sizeof text);
    EXPECT_EQ(LoadShellLink(file.string().c_str(), &text), 0);
    EXPECT_STREQ(text.target, "");
    EXPECT_STREQ(text.working_dir, "");
  }
  EndShellLinks();
}

// The platform and the codec must read each other's files in both directions.
TEST(ShellLink, LinksOfOneSideReadOnTheOther) {
  TempDir dir;
  BeginShellLinks();
  const ShellLinkText link = SampleLinks()[0];
  // Saved by the platform, decoded by the codec.
  const std::string saved = (dir.path() / "saved.lnk").string();
  ASSERT_EQ(SaveShellLink(saved.c_str(), &link), 1);
  const std::vector<uint8_t> bytes = ReadFileBytes(saved);
  ShellLinkText decoded;
  ASSERT_TRUE(DecodeShellLink(bytes.data(), bytes.size(), &decoded));
  ExpectSameFields(decoded, link);
  // Encoded by the codec, loaded by the platform.
  const std::string encoded = (dir.path() / "encoded.lnk").string();
  WriteFileBytes(encoded, EncodeShellLink(link));
  ShellLinkText loaded;
  ASSERT_EQ(LoadShellLink(encoded.c_str(), &loaded), 1);
  ExpectSameFields(loaded, link);
  EndShellLinks();
}

}  // namespace
