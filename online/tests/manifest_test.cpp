// Manifest evaluation: the line assembly (white space, comments, long lines, zero
// bytes), the section rules, the ten-line limit and the strtoul-like value reading.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "frontend/build_settings.h"
#include "online/update_check.h"

namespace {

uint32_t SumOf(const std::string& body) { return ManifestSum(body.data(), static_cast<int32_t>(body.size())); }

std::string FileLine(const std::string& value) { return "1 " + value + " name.pk3 a b c\n"; }

TEST(ParseHex32, ReadsLikeA32BitStrtoulWithBase16) {
  struct Case {
    const char* text;
    uint32_t value;
  } cases[] = {
      {"1F", 0x1F},
      {"0x1F", 31},
      {"0X1f", 31},
      {"+10", 0x10},
      {"-1", 0xFFFFFFFFu},
      {"-0x10", 0xFFFFFFF0u},
      {"-FFFFFFFF", 1},
      {"FFFFFFFF", 0xFFFFFFFFu},
      {"100000000", 0xFFFFFFFFu},          // needs 33 bits
      {"-100000000", 0xFFFFFFFFu},         // overflow wins over the sign
      {"123456789ABCDEF0123", 0xFFFFFFFFu},
      {"0000000000000000000000012", 0x12},  // leading zeros never overflow
      {"G1", 0},                           // first character beyond F
      {"", 0},
      {"0x", 0},                           // the 0 is the number, x ends it
      {"0xG", 0},
      {"12zz", 0x12},
      {"\v\f7", 7},                        // white space strtoul skips
      {"--5", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseHex32(c.text), c.value) << '"' << c.text << '"';
}

TEST(ManifestSum, AddsTheSecondFieldOfFileLines) {
  struct Case {
    const char* name;
    std::string body;
    uint32_t sum;
  } cases[] = {
      {"version then files", "=VERSION\n1.2\n=FILES\n" + FileLine("10") + FileLine("20"), 0x30},
      {"tabs, carriage returns and comments",
       "=VERSION\r\n1.2\r\n=FILES # files\r\n1\t10\t\tname.pk3 a  b c # first\r\n \t1 20 x a b c\t#second\r\n", 0x30},
      {"five fields do not count", "=FILES\n1 10 a b c\n" + FileLine("20"), 0x20},
      {"lower-case section name", "=files\n" + FileLine("7"), 7},
      {"blank after = names nothing", "= FILES\n" + FileLine("7"), 0},
      {"unknown section keeps FILES", "=FILES\n=EXTRAS\n" + FileLine("7"), 7},
      {"SITES ends the file lines", "=FILES\n" + FileLine("1") + "=SITES\n" + FileLine("2"), 1},
      {"OBSOLETE ends the file lines", "=FILES\n" + FileLine("1") + "=obsolete\n" + FileLine("2"), 1},
      {"file lines before any section", FileLine("5") + "=FILES\n" + FileLine("6"), 6},
      {"last line without line feed", "=FILES\n" + FileLine("1") + "1 2 a b c d", 1},
      {"empty body", "", 0},
      {"no FILES section", "<html><body>Not Found</body></html>\n", 0},
      {"letter beyond F", "=FILES\n" + FileLine("Z1"), 0},
      {"value beyond 32 bits", "=FILES\n" + FileLine("1FFFFFFFF"), 0xFFFFFFFFu},
      {"sum wraps", "=FILES\n" + FileLine("FFFFFFFF") + FileLine("2"), 1},
      {"hash inside a field ends the line", "=FILES\n1 10#x a b c d\n", 0},
      {"section line with trailing blank", "=FILES \n" + FileLine("3"), 3},
      {"section line with comment", "=FILES#x\n" + FileLine("3"), 3},
  };
  for (const Case& c : cases) EXPECT_EQ(SumOf(c.body), c.sum) << c.name;
}

TEST(ManifestSum, TakesOnlyTheFirstTenFileLines) {
  std::string body = "=FILES\n";
  for (int i = 1; i <= 11; ++i) body += FileLine(std::to_string(i));
  // Read as hex, "1".."9" and "10" add up to 45 + 16; the eleventh ("11") is left out.
  EXPECT_EQ(SumOf(body), 61u);
}

TEST(ManifestSum, StopsAtTheFirstZeroByteAndAtTheLength) {
  std::string body = "=FILES\n" + FileLine("1");
  const std::string tail = FileLine("2");
  std::string with_zero = body + std::string(1, '\0') + tail;
  EXPECT_EQ(ManifestSum(with_zero.data(), static_cast<int32_t>(with_zero.size())), 1u);
  std::string whole = body + tail;
  EXPECT_EQ(ManifestSum(whole.data(), static_cast<int32_t>(body.size())), 1u);
  EXPECT_EQ(ManifestSum(whole.data(), 0), 0u);
  EXPECT_EQ(ManifestSum(whole.data(), -5), 0u);
}

TEST(ManifestSum, KeepsTheFirst1023CharactersOfALongLine) {
  // Five fields of the given total size, then a sixth one-character field: the line
  // counts only when that sixth field still lies within the 1023 kept characters.
  auto line_with_sixth_field_after = [](size_t five_fields_size) {
    std::string five = "1 A a b ";
    five += std::string(five_fields_size - five.size(), 'c');
    return five + " x # comment\n";
  };
  EXPECT_EQ(SumOf("=FILES\n" + line_with_sixth_field_after(1021)), 0xAu);  // x is character 1023
  EXPECT_EQ(SumOf("=FILES\n" + line_with_sixth_field_after(1022)), 0u);    // x would be character 1024
  // What follows the cut up to the line feed is dropped; the next line is read as usual.
  EXPECT_EQ(SumOf("=FILES\n" + line_with_sixth_field_after(1500) + FileLine("3")), 3u);
}

TEST(ParseManifestLine, SectionsAndFileLinesApplyToTheRecord) {
  ManifestRecord record{};
  ParseManifestLine("1 5 a b c d", &record);
  EXPECT_EQ(record.count, 0);
  ParseManifestLine("=Files", &record);
  EXPECT_EQ(record.section, SECTION_FILES);
  ParseManifestLine("1 5 a b c d", &record);
  ParseManifestLine("=", &record);
  EXPECT_EQ(record.section, SECTION_FILES);
  ParseManifestLine("=VERSIONS", &record);
  EXPECT_EQ(record.section, SECTION_FILES);
  ParseManifestLine("=Version", &record);
  EXPECT_EQ(record.section, SECTION_VERSION);
  ParseManifestLine("1 6 a b c d", &record);
  ASSERT_EQ(record.count, 1);
  EXPECT_EQ(record.values[0], 5u);
}

class EvaluateManifestTest : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = Settings().expected_manifest_sum; }
  void TearDown() override { Settings().expected_manifest_sum = saved_; }
  uint32_t saved_ = 0;  // the build's value, restored after each test
};

TEST_F(EvaluateManifestTest, ComparesTheSumWithTheBuildSetting) {
  const std::string body = "=FILES\n" + FileLine("10") + FileLine("20");
  Settings().expected_manifest_sum = 0x30;
  EXPECT_EQ(EvaluateManifest(body.data(), static_cast<int32_t>(body.size())), UPDATE_CURRENT);
  Settings().expected_manifest_sum = 0x31;
  EXPECT_EQ(EvaluateManifest(body.data(), static_cast<int32_t>(body.size())), UPDATE_REQUIRED);
  // An error page holds no FILES section: current only when the expected sum is 0.
  const std::string page = "<h1>404</h1>\n";
  EXPECT_EQ(EvaluateManifest(page.data(), static_cast<int32_t>(page.size())), UPDATE_REQUIRED);
  Settings().expected_manifest_sum = 0;
  EXPECT_EQ(EvaluateManifest(page.data(), static_cast<int32_t>(page.size())), UPDATE_CURRENT);
}

}  // namespace
