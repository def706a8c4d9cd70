// zelnar-pack list and extract run as a user runs them, on archives and installer
// images built by hand: what they print, what they write, and their exit codes.
#include <gtest/gtest.h>

// The tool is a native program only; the Windows builds have nothing to run.
#if !defined(_WIN32)
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/pe_builder.h"
#include "tests/support/rar_builder.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

// Holds what one run of the tool gave back; status stays -1 both when popen fails and when the
// process did not exit normally, so neither case can match an expected exit code.
struct RunResult {
  int status;          // exit code, -1 when the program did not exit normally
  std::string output;  // standard output and standard error together
};

// Looks for the binary in the directory named by ZELNAR_BINARY_DIR; an empty result covers both an
// unset variable and an absent file, and ToolTest skips on either.
std::string Tool() {
  const char* binary_dir = std::getenv("ZELNAR_BINARY_DIR");
  if (binary_dir == nullptr) return "";
  const fs::path tool = fs::path(binary_dir) / "zelnar-pack";
  return fs::exists(tool) ? tool.string() : "";
}

// The arguments are appended to the shell command as given, so each caller quotes its own paths
// with Quoted; stderr goes into the same pipe, so messages from both streams are searched as one
// text.
RunResult RunTool(const std::string& arguments) {
  const std::string command = "'" + Tool() + "' " + arguments + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  RunResult result{-1, ""};
  if (pipe == nullptr) return result;
  char buffer[4096];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, got);
  const int status = pclose(pipe);
  // pclose returns a raw wait status, so it is decoded with the wait macros; a run killed by a
  // signal becomes -1.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// Single quotes keep the shell from splitting or expanding temporary paths that contain spaces.
std::string Quoted(const fs::path& p) { return "'" + p.string() + "'"; }

class ToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping rather than failing lets builds without the native tool still pass this suite.
    if (Tool().empty()) GTEST_SKIP() << "zelnar-pack is not built in this build";
  }
  // Per-test temporary directory; every input and output of a test is written under it.
  TempDir dir_;
};

// Two directories and four stored files whose contents total 3 + 1 + 3 + 40000 = 40007 bytes, the
// figure the list summary must print.
Bytes SampleArchive() {
  RarFileBlock solid_one = StoredFile("zelnar\\b.txt", {'b'});
  solid_one.flags = 0x0010;
  RarFileBlock secret = StoredFile("zelnar\\secret.bin", {1, 2, 3});
  secret.flags = 0x0004;
  return BuildArchive({DirectoryEntry("zelnar"), DirectoryEntry("zelnar\\empty"),
                       StoredFile("zelnar\\docs\\readme.txt", {'h', 'i', '\n'}), solid_one, secret,
                       StoredFile("_optional\\autoexec.cfg", PatternBytes(40000, 3))});
}

// ---- list ------------------------------------------------------------------------------

TEST_F(ToolTest, ListShowsEveryEntryWithSizesMethodAndFlags) {
  WriteFileBytes(dir_.path() / "a.rar", SampleArchive());
  const RunResult r = RunTool("list " + Quoted(dir_.path() / "a.rar"));
  EXPECT_EQ(r.status, 0) << r.output;
  // The directory marker is padded with spaces so that it cannot match inside an entry name.
  for (const char* expected : {"zelnar\\docs\\readme.txt", "_optional\\autoexec.cfg", "40000", "stored", " dir ",
                               "solid", "encrypted", "4 files, 2 directories, 40007 bytes"}) {
    EXPECT_NE(r.output.find(expected), std::string::npos) << expected << "\n" << r.output;
  }
}

// For both image layouts the tool must find the section holding the archive and print its raw
// offset, its size rounded up to 512 and a signed byte sum.
TEST_F(ToolTest, ListFindsTheArchiveSectionOfAnImage) {
  // The product is a 32-bit image; its 64-bit twin has a larger optional header.
  for (const PeKind kind : {PeKind::Pe32, PeKind::Pe32Plus}) {
    const Bytes archive = SampleArchive();
    const PeImage image = BuildPeImage({{".text", Bytes(300, 0x90)}, {"_RAR_", archive}}, kind);
    WriteFileBytes(dir_.path() / "setup.exe", image.bytes);
    uint32_t sum = 0;
    // Aligned raw size: the zero padding adds nothing to the sum.
    for (uint8_t b : archive) sum += static_cast<uint32_t>(static_cast<int8_t>(b));
    char expected[160];
    std::snprintf(expected, sizeof expected, "offset 0x%X, size 0x%X (%u bytes), sum 0x%08X", image.raw_offsets[1],
                  static_cast<unsigned>((archive.size() + 511) / 512 * 512),
                  static_cast<unsigned>((archive.size() + 511) / 512 * 512), sum);
    const RunResult r = RunTool("list " + Quoted(dir_.path() / "setup.exe"));
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find(expected), std::string::npos) << expected << "\n" << r.output;
    // The counts must come from the archive found inside the image.
    EXPECT_NE(r.output.find("4 files, 2 directories"), std::string::npos) << r.output;
  }
}

// The table's exit codes: 0 for help, 2 for usage errors, 3 when the input cannot be opened or is
// not an archive, 1 for archives the tool cannot fully handle, 4 when the destination is unusable.
TEST_F(ToolTest, ListAndExtractRefuseBadInputWithTheirExitCodes) {
  WriteFileText(dir_.path() / "text.rar", "this is not an archive at all");
  WriteFileBytes(dir_.path() / "nosection.exe", BuildPeImage({{".text", Bytes(10, 1)}}).bytes);
  Bytes with_subblock = BuildArchive({StoredFile("a", {1})});
  AppendBlock(with_subblock, 0x77, 0, 32, 0);
  WriteFileBytes(dir_.path() / "sub.rar", with_subblock);
  WriteFileBytes(dir_.path() / "ok.rar", SampleArchive());
  // A plain file given as the extract destination, which must be refused with status 4.
  WriteFileText(dir_.path() / "blocker", "a file where the directory should go");
  struct Case {
    std::string arguments;
    int status;
    const char* says;
  };
  const std::string d = dir_.path().string();
  // Extract with only an archive is a usage error even though the archive is valid, because it
  // also needs a destination.
  const Case cases[] = {
      {"list", 2, "usage: zelnar-pack list"},
      {"list a b", 2, "usage: zelnar-pack list"},
      {"list --help", 0, "usage: zelnar-pack list"},
      {"extract --help", 0, "usage: zelnar-pack extract"},
      {"extract '" + d + "/ok.rar'", 2, "usage: zelnar-pack extract"},
      {"list '" + d + "/missing.rar'", 3, "missing.rar: cannot open"},
      {"list '" + d + "/text.rar'", 3, "text.rar: not a RAR archive"},
      {"list '" + d + "/nosection.exe'", 3, "Failed to find archive in application."},
      {"extract '" + d + "/text.rar' '" + d + "/out'", 3, "not a RAR archive"},
      {"list '" + d + "/sub.rar'", 1, "sub-block"},
      {"extract '" + d + "/sub.rar' '" + d + "/out-sub'", 1, "Sorry, sub-headers not supported."},
      {"extract '" + d + "/ok.rar' '" + d + "/blocker'", 4, "not a directory"},
  };
  // Each case must match both its status and a fragment of the combined output.
  for (const Case& c : cases) {
    const RunResult r = RunTool(c.arguments);
    EXPECT_EQ(r.status, c.status) << c.arguments << "\n" << r.output;
    EXPECT_NE(r.output.find(c.says), std::string::npos) << c.arguments << "\n" << r.output;
  }
}

// ---- extract -----------------------------------------------------------------------------

TEST_F(ToolTest, ExtractWritesTheTreeFromAnArchiveOrAnImage) {
  // The same archive is extracted bare and from inside an image; both trees must match, including
  // the empty directory that no file creates.
  const Bytes archive = SampleArchive();
  WriteFileBytes(dir_.path() / "a.rar", archive);
  WriteFileBytes(dir_.path() / "setup.exe", BuildPeImage({{".text", Bytes(10, 1)}, {"_RAR_", archive}}).bytes);
  for (const char* input : {"a.rar", "setup.exe"}) {
    const fs::path out = dir_.path() / (std::string("out-") + input);
    const RunResult r = RunTool("extract " + Quoted(dir_.path() / input) + " " + Quoted(out));
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(ReadFileBytes(out / "zelnar" / "docs" / "readme.txt"), (Bytes{'h', 'i', '\n'})) << input;
    EXPECT_EQ(ReadFileBytes(out / "_optional" / "autoexec.cfg"), PatternBytes(40000, 3)) << input;
    EXPECT_TRUE(fs::is_directory(out / "zelnar" / "empty")) << input;
  }
}

// Names that climb out with .. or start with / are refused and named as unsafe, a CRC mismatch is
// reported, the remaining entries are still written, and the exit status is 1.
TEST_F(ToolTest, ExtractRefusesNamesThatLeaveTheDirectoryAndReportsDamage) {
  RarFileBlock damaged = StoredFile("damaged.txt", {'o', 'k'});
  // Disabling the automatic CRC and storing a wrong one makes only this entry fail its check.
  damaged.fill_file_crc = false;
  damaged.file_crc = 0x12345678;
  const Bytes archive = BuildArchive({StoredFile("..\\escape.txt", {'x'}), DirectoryEntry("..\\..\\escdir"),
                                      StoredFile("/abs.txt", {'x'}), damaged, StoredFile("fine.txt", {'f'})});
  WriteFileBytes(dir_.path() / "bad.rar", archive);
  // Extracting two levels down shows where escapes would land: ..\escape.txt in deep, and
  // ..\..\escdir in the temporary directory itself.
  const fs::path out = dir_.path() / "deep" / "out";
  const RunResult r = RunTool("extract " + Quoted(dir_.path() / "bad.rar") + " " + Quoted(out));
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_FALSE(fs::exists(dir_.path() / "deep" / "escape.txt"));
  EXPECT_FALSE(fs::exists(dir_.path() / "escdir"));
  // An /abs.txt may already exist on the machine, so only one holding this entry's byte counts as
  // written by the tool.
  EXPECT_FALSE(fs::exists("/abs.txt") && ReadFileBytes("/abs.txt") == Bytes{'x'});
  for (const char* says : {"..\\escape.txt: unsafe", "..\\..\\escdir: unsafe", "/abs.txt: unsafe",
                           "damaged.txt: CRC-32"}) {
    EXPECT_NE(r.output.find(says), std::string::npos) << says << "\n" << r.output;
  }
  // The entry after the refused and damaged ones must still be extracted.
  EXPECT_EQ(ReadFileBytes(out / "fine.txt"), (Bytes{'f'}));
}

}  // namespace
#endif  // !_WIN32
