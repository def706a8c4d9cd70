// zelnar-pack create as users meet it: exit codes, messages that name the file,
// nothing on standard output unless asked, and no archive (whole or partial) left
// behind when something fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#if !defined(_WIN32)
#include <sys/wait.h>
#endif

#include "packer/tests/compressor_test_support.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

// Standard output and standard error are captured separately, so tests can require one of them to
// stay empty.
struct RunResult {
  int status;          // exit code
  std::string out;     // standard output
  std::string err;     // standard error
};

// Returns the expected path without checking it; SetUp checks that the file exists.
std::string Tool() {
  const char* dir = std::getenv("ZELNAR_BINARY_DIR");
  return dir ? std::string(dir) + "/zelnar-pack" : std::string();
}

// The redirections create stdout.txt and stderr.txt inside dir on every run, so every
// NothingBesides list must allow those two names.
RunResult RunCreate(const TempDir& dir, const std::string& args) {
  const std::string out = (dir.path() / "stdout.txt").string(), err = (dir.path() / "stderr.txt").string();
  const std::string command = Tool() + " create " + args + " >" + out + " 2>" + err;
  const int raw = std::system(command.c_str());
#if defined(_WIN32)
  RunResult r{raw, "", ""};
#else
  RunResult r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, "", ""};
#endif
  const auto o = ReadFileBytes(out), e = ReadFileBytes(err);
  r.out.assign(o.begin(), o.end());
  r.err.assign(e.begin(), e.end());
  return r;
}

// True when every name directly in dir is listed in allowed; subdirectories are not searched, and
// allowed names may be absent.
bool NothingBesides(const fs::path& dir, const std::vector<std::string>& allowed) {
  for (const auto& item : fs::directory_iterator(dir)) {
    const std::string name = item.path().filename().string();
    if (std::find(allowed.begin(), allowed.end(), name) == allowed.end()) return false;
  }
  return true;
}

class CompressorCli : public ::testing::Test {
 protected:
  void SetUp() override {
    if (Tool().empty() || !fs::exists(Tool())) GTEST_SKIP() << "zelnar-pack is not built here";
  }
};

// The engine must list the root file first and the nested one with a backslash separator.
TEST_F(CompressorCli, WritesAnArchiveTheEngineExtracts) {
  TempDir dir;
  fs::create_directories(dir.path() / "mod" / "zelnar");
  const auto text = TextLike(30000, 3);
  WriteFileBytes(dir.path() / "mod" / "zelnar" / "readme.txt", text);
  WriteFileBytes(dir.path() / "mod" / "autoexec.cfg", {'x'});
  const std::string archive = (dir.path() / "out.rar").string();
  const RunResult r = RunCreate(dir, "--solid -3 " + archive + " " + (dir.path() / "mod").string());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "") << "standard output stays empty unless asked";
  const ExtractionOutcome got = ExtractWithEngine(ReadFileBytes(archive));
  ASSERT_EQ(got.files.size(), 2u);
  EXPECT_EQ(got.files[0].name, "autoexec.cfg");
  EXPECT_EQ(got.files[1].name, "zelnar\\readme.txt");
  EXPECT_EQ(got.files[1].data, text);
  // Only the source tree, the archive and the two capture files may remain, so no temporary file
  // is left over.
  EXPECT_TRUE(NothingBesides(dir.path(), {"mod", "out.rar", "stdout.txt", "stderr.txt"}));
}

TEST_F(CompressorCli, FailuresNameTheCauseAndLeaveNoArchive) {
  TempDir dir;
  WriteFileText(dir.path() / "ok.txt", "fine");
  struct Case {
    const char* label;
    std::string args;
    int status;
    std::string message;  // part of standard error
  };
  const std::string d = dir.str();
  // Status 2 marks bad arguments, 3 a missing source and 4 an unusable output location; each
  // message fragment names the file, directory or option at fault.
  const Case cases[] = {
      {"missing source", d + "/out.rar " + d + "/ok.txt " + d + "/absent.txt", 3, "absent.txt"},
      {"missing output directory", d + "/no/such/dir/out.rar " + d + "/ok.txt", 4, "no/such/dir"},
      {"output is a directory", d + " " + d + "/ok.txt", 4, "is a directory"},
      {"unknown option", "--bogus " + d + "/out.rar " + d + "/ok.txt", 2, "--bogus"},
      {"bad level", "--level 9 " + d + "/out.rar " + d + "/ok.txt", 2, "1..5"},
      {"bad audio choice", "--audio loud " + d + "/out.rar " + d + "/ok.txt", 2, "auto, on or off"},
      {"no paths", d + "/out.rar", 2, "at least one path"},
  };
  for (const Case& c : cases) {
    const RunResult r = RunCreate(dir, c.args);
    EXPECT_EQ(r.status, c.status) << c.label << ": " << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.label << ": " << r.err;
    EXPECT_EQ(r.out, "") << c.label;
    // Checked after every case, so the case that leaves an archive behind is named directly.
    EXPECT_TRUE(NothingBesides(dir.path(), {"ok.txt", "stdout.txt", "stderr.txt"})) << c.label;
  }
}

TEST_F(CompressorCli, ExistingArchiveSurvivesAFailedRun) {
  TempDir dir;
  WriteFileText(dir.path() / "ok.txt", "fine");
  const std::string archive = (dir.path() / "out.rar").string();
  // A first, successful run leaves an archive for the failing run to leave alone.
  ASSERT_EQ(RunCreate(dir, archive + " " + dir.str() + "/ok.txt").status, 0);
  const auto before = ReadFileBytes(archive);
  // The missing source gives status 3, and the archive from the earlier run must stay byte for
  // byte as it was.
  EXPECT_EQ(RunCreate(dir, archive + " " + dir.str() + "/gone.txt").status, 3);
  EXPECT_EQ(ReadFileBytes(archive), before);
}

TEST_F(CompressorCli, HelpAndVerboseListing) {
  TempDir dir;
  // Help goes to standard output; a zero from std::system means success both with and without
  // wait-status decoding.
  const std::string help = Tool() + " create --help > " + (dir.path() / "h.txt").string();
  EXPECT_EQ(std::system(help.c_str()), 0);
  const auto text = ReadFileBytes(dir.path() / "h.txt");
  EXPECT_NE(std::string(text.begin(), text.end()).find("--solid"), std::string::npos);
  WriteFileText(dir.path() / "a.txt", "hello hello hello hello");
  // With -v the file name appears on standard output, and with -q standard error stays empty even
  // though verbose output was asked for.
  const RunResult r = RunCreate(dir, "-v -q " + dir.str() + "/o.rar " + dir.str() + "/a.txt");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("a.txt"), std::string::npos);
  EXPECT_EQ(r.err, "") << "quiet: nothing on standard error";
}

}  // namespace
