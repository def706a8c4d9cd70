// zelnar-pack install run as a user runs it, on installer images made by
// zelnar-pack installer from a hand-made stub: what lands in the game directory
// and the shortcut folders, what it prints and its exit codes.
#include <gtest/gtest.h>

// The tool is a native program only; the Windows builds have nothing to run.
#if !defined(_WIN32)
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "frontend/build_settings.h"
#include "tests/support/pe_builder.h"
#include "tests/support/rar_builder.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

struct RunResult {
  int status;        // exit code, -1 when the program did not exit normally
  std::string out;   // standard output
  std::string err;   // standard error
};

// Returns an empty string when the environment variable is unset or the built tool is absent
// there; SetUp then skips every test.
std::string Tool() {
  const char* binary_dir = std::getenv("ZELNAR_BINARY_DIR");
  if (binary_dir == nullptr) return "";
  const fs::path tool = fs::path(binary_dir) / "zelnar-pack";
  return fs::exists(tool) ? tool.string() : "";
}

// Single quotes keep blanks in the temporary paths from splitting shell arguments.
std::string Quoted(const fs::path& p) { return "'" + p.string() + "'"; }

// Lists every entry under root relative to it, with forward slashes and a trailing slash on
// directories. A missing root gives an empty set.
std::set<std::string> FilesBelow(const fs::path& root) {
  std::set<std::string> names;
  std::error_code ignored;
  // The error_code overloads make a missing or unreadable directory end the walk instead of
  // throwing.
  for (auto it = fs::recursive_directory_iterator(root, ignored); it != fs::recursive_directory_iterator();
       it.increment(ignored)) {
    names.insert(fs::relative(it->path(), root).generic_string() + (it->is_directory() ? "/" : ""));
  }
  return names;
}

// Each test gets a fresh temporary directory holding game, desktop and programs folders, plus an
// installer image built from a three-file stored archive.
class InstallCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (Tool().empty()) GTEST_SKIP() << "zelnar-pack is not built in this build";
    game_ = dir_.path() / "game";
    desktop_ = dir_.path() / "desktop";
    programs_ = dir_.path() / "programs";
    for (const fs::path& p : {game_, desktop_, programs_}) fs::create_directories(p);
    // One file sits under _optional; the first test expects it not to replace the copy the player
    // already has.
    BuildImage(BuildArchive({StoredFile("zelnar\\readme.html", Text("hello readme")),
                             StoredFile("zelnar\\pak\\z0.pk3", PatternBytes(70000)),
                             StoredFile("_optional\\autoexec.cfg", Text("set x 1"))}));
  }
  static Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

  // A stub with a settings block, made into an installer by the tool itself.
  void BuildImage(const Bytes& archive) {
    // The stub's .data holds a zeroed settings block with only marker, version and port set, then
    // 64 zero bytes. The tool itself turns stub and archive into setup.exe, and a failed build
    // records a fatal failure.
    BuildSettings block;
    std::memset(&block, 0, sizeof block);
    std::memcpy(block.marker, SETTINGS_MARKER, sizeof SETTINGS_MARKER);
    block.version = SETTINGS_VERSION;
    block.server_port = 80;
    Bytes data(reinterpret_cast<const uint8_t*>(&block), reinterpret_cast<const uint8_t*>(&block) + sizeof block);
    data.resize(data.size() + 64, 0);
    WriteFileBytes(dir_.path() / "stub.exe", BuildPeImage({{".data", data}}, PeKind::Pe32).bytes);
    WriteFileBytes(dir_.path() / "mod.rar", archive);
    image_ = dir_.path() / "setup.exe";
    const RunResult built =
        RunTool("installer " + Quoted(image_) + " --archive " + Quoted(dir_.path() / "mod.rar") + " --stub " +
            Quoted(dir_.path() / "stub.exe") +
            " --website-url http://www.zelnar.example/ --website-host www.zelnar.example"
            " --server-host files.zelnar.example");
    ASSERT_EQ(built.status, 0) << built.out << built.err;
  }

  // Runs the tool through the shell with stdin from /dev/null, reading stdout through the pipe and
  // stderr from a file afterwards. The status is the exit code for a normal exit, otherwise -1,
  // also when popen fails.
  RunResult RunTool(const std::string& arguments) {
    const fs::path err_file = dir_.path() / "stderr.txt";
    const std::string command = "'" + Tool() + "' " + arguments + " 2>" + Quoted(err_file) + " </dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    RunResult result{-1, "", ""};
    if (pipe == nullptr) return result;
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.out.append(buffer, got);
    const int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // stderr.txt is overwritten on each run, so it holds only this run's messages.
    const Bytes err = ReadFileBytes(err_file);
    result.err.assign(err.begin(), err.end());
    return result;
  }

  // Extra options go after the image and game directory.
  std::string Install(const std::string& options = "") {
    return "install " + Quoted(image_) + " " + Quoted(game_) + " " + options;
  }

  TempDir dir_;
  fs::path game_, desktop_, programs_, image_;
};

// A leftover under _install and the player's own autoexec.cfg show what the install removes and
// what it keeps.
TEST_F(InstallCommandTest, CleanInstallWithShortcutFolders) {
  fs::create_directories(game_ / "_install" / "old");
  WriteFileText(game_ / "_install" / "old" / "leftover.exe", "x");
  WriteFileText(game_ / "autoexec.cfg", "the player's own");
  const RunResult r = RunTool(Install("--desktop " + Quoted(desktop_) + " --programs " + Quoted(programs_)));
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out.find("Installation is complete!\n\nNew versions of Zelnar"), 0u) << r.out;
  // The expected set has the leftover file gone while the _install/old directories stay, and the
  // mod files in place.
  EXPECT_EQ(FilesBelow(game_), (std::set<std::string>{"_install/", "_install/old/", "autoexec.cfg", "zelnar/",
                                                      "zelnar/pak/", "zelnar/pak/z0.pk3", "zelnar/readme.html"}));
  EXPECT_EQ(ReadFileBytes(game_ / "autoexec.cfg"), Text("the player's own"));
  EXPECT_EQ(ReadFileBytes(game_ / "zelnar" / "pak" / "z0.pk3"), PatternBytes(70000));
  EXPECT_EQ(FilesBelow(desktop_), (std::set<std::string>{"Play Zelnar.lnk", "Update Zelnar.url"}));
  // The programs folder gets its own subfolder with four shortcuts; the desktop gets two.
  EXPECT_EQ(FilesBelow(programs_), (std::set<std::string>{"Zelnar/", "Zelnar/Play Zelnar.lnk",
                                                         "Zelnar/Update Zelnar.url", "Zelnar/Zelnar Homepage.url",
                                                         "Zelnar/Zelnar Manual.url"}));
  // The URL comes from the --server-host given when the image was built.
  const Bytes url = ReadFileBytes(desktop_ / "Update Zelnar.url");
  EXPECT_EQ(std::string(url.begin(), url.end()),
            "[InternetShortcut]\r\nURL=http://files.zelnar.example/files/zelnarinstall.exe");
  // Progress names the phases on stderr.
  for (const char* line : {"extracting", "creating shortcuts", "cleaning up", "done"}) {
    EXPECT_NE(r.err.find(line), std::string::npos) << line << "\n" << r.err;
  }
}

// Each case starts from empty shortcut folders. programs_files counts the subfolder too, so 5
// means the folder plus its four shortcuts.
TEST_F(InstallCommandTest, ShortcutOptionsAndMissingFolders) {
  struct Case {
    const char* name;
    std::string options;
    size_t desktop_files;
    size_t programs_files;  // entries below programs, the Zelnar folder included
  } cases[] = {
      {"no folders given: no shortcuts, no error", "", 0, 0},
      {"no desktop option", "--no-desktop --desktop " + Quoted(desktop_) + " --programs " + Quoted(programs_), 0, 5},
      {"no menu option", "--no-menu --desktop " + Quoted(desktop_) + " --programs " + Quoted(programs_), 2, 0},
      {"desktop folder only", "--desktop " + Quoted(desktop_), 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(desktop_);
    fs::remove_all(programs_);
    fs::create_directories(desktop_);
    fs::create_directories(programs_);
    const RunResult r = RunTool(Install(c.options));
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    // None of these combinations may print an error report.
    EXPECT_EQ(r.out.find("Errors"), std::string::npos) << r.out;
    EXPECT_EQ(FilesBelow(desktop_).size(), c.desktop_files);
    EXPECT_EQ(FilesBelow(programs_).size(), c.programs_files);
  }
}

// Toggles bit 5 of the first byte of the stored readme text inside the image, turning h into H, so
// only the archive sum can notice the change.
TEST_F(InstallCommandTest, DamagedImageIsRefusedUnlessToldOtherwise) {
  Bytes image = ReadFileBytes(image_);
  const std::string needle = "hello readme";
  auto at = std::search(image.begin(), image.end(), needle.begin(), needle.end());
  ASSERT_NE(at, image.end());
  *at ^= 0x20;
  WriteFileBytes(image_, image);
  RunResult r = RunTool(Install());
  // Exit code 3 with an empty game directory: the check fails before anything is extracted.
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.err.find("damaged"), std::string::npos) << r.err;
  EXPECT_TRUE(FilesBelow(game_).empty());
  // The sum is the only check of stored data: installed anyway, the damage lands.
  r = RunTool(Install("--no-verify"));
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  // With --no-verify the changed byte reaches the installed file as it is.
  EXPECT_EQ(ReadFileBytes(game_ / "zelnar" / "readme.html"), Text("Hello readme"));
}

TEST_F(InstallCommandTest, ErrorReportIsPrintedAndFailsTheCommand) {
  // A regular file where the mod's directory must go makes extraction fail.
  WriteFileText(game_ / "zelnar", "a file where the mod's directory belongs");
  const RunResult r = RunTool(Install());
  // A failure during installation gives exit code 1 and puts the report at the very start of
  // stdout.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out.find("Errors have occurred: \n"), 0u) << r.out;
  EXPECT_NE(r.out.find("Not a directory."), std::string::npos) << r.out;
}

// Usage errors (missing arguments, an unknown option, an option without its value) exit with 2.
// Unusable inputs (a missing game directory, image or programs folder, or a bare archive instead
// of an image) exit with 3. Each must print to stderr and leave the game directory empty.
TEST_F(InstallCommandTest, BadArgumentsAndInputs) {
  struct Case {
    std::string arguments;
    int status;
  } cases[] = {
      {"install", 2},
      {"install " + Quoted(image_), 2},
      {Install("--frobnicate"), 2},
      {Install("--desktop"), 2},
      {"install " + Quoted(image_) + " " + Quoted(dir_.path() / "missing"), 3},
      {"install " + Quoted(dir_.path() / "missing.exe") + " " + Quoted(game_), 3},
      {"install " + Quoted(dir_.path() / "mod.rar") + " " + Quoted(game_), 3},
      {Install("--programs " + Quoted(dir_.path() / "nowhere")), 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const RunResult r = RunTool(c.arguments);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_FALSE(r.err.empty());
    EXPECT_TRUE(FilesBelow(game_).empty());
  }
  // --help succeeds, unlike the usage errors above.
  EXPECT_EQ(RunTool("install --help").status, 0);
}

}  // namespace
#endif
