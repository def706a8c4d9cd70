// zelnar-pack test, sum, manifest-sum and installer as a maintainer meets them: the
// entry check must catch a damaged entry and pass good ones, and the commands must
// refuse bad input with a message naming the file, a non-zero exit and no output.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "packer/archive_check.h"
#include "packer/compressor.h"
#include "packer/pe_image.h"
#include "tests/support/pe_builder.h"
#include "tests/support/rar_builder.h"
#include "tests/support/test_support.h"

#if !defined(_WIN32)
#include <sys/wait.h>
#endif

namespace {

// One directory followed by three stored files: 3000 bytes, 40000 bytes and an empty one, with
// backslash separators. The fixed offsets used by the damage cases depend on this exact layout.
Bytes ThreeEntryArchive() {
  return BuildArchive({DirectoryEntry("zelnar"), StoredFile("zelnar\\a.txt", PatternBytes(3000, 3)),
                       StoredFile("zelnar\\b.bin", PatternBytes(40000, 4)), StoredFile("zelnar\\empty", {})});
}

// Offset of an entry's data inside ThreeEntryArchive: marker, main header, blocks.
size_t DataOffsetOfA() { return 7 + 13 + (32 + 6) + (32 + 12); }

// Linear search by name. It returns null when the name is absent; otherwise the pointer goes into
// check.entries and stays valid while check is unchanged.
const EntryCheck* Find(const ArchiveCheck& check, const std::string& name) {
  for (const EntryCheck& e : check.entries) {
    if (e.name == name) return &e;
  }
  return nullptr;
}

// ---- the entry check ------------------------------------------------------------

// Points the system's temporary directory somewhere else for one scope.
class TemporaryDirectoryOverride {
 public:
  // The default member initialiser of saved_ runs before this body, so the old value is captured
  // before it is overwritten.
  explicit TemporaryDirectoryOverride(const std::string& path) { Set(path); }
  ~TemporaryDirectoryOverride() { Set(saved_); }
  // Copying is disabled, so the saved value is restored exactly once.
  TemporaryDirectoryOverride(const TemporaryDirectoryOverride&) = delete;
  TemporaryDirectoryOverride& operator=(const TemporaryDirectoryOverride&) = delete;

 private:
#if defined(_WIN32)
  static constexpr const char* kVariable = "TMP";
  static void Set(const std::string& value) { _putenv_s(kVariable, value.c_str()); }
#else
  static constexpr const char* kVariable = "TMPDIR";
  static void Set(const std::string& value) {
    // On POSIX, an empty saved value means the variable was unset, so restoring removes it again
    // rather than setting it to "".
    if (value.empty()) {
      unsetenv(kVariable);
    } else {
      setenv(kVariable, value.c_str(), 1);
    }
  }
#endif
  std::string saved_ = std::getenv(kVariable) ? std::getenv(kVariable) : "";  // value to restore
};

TEST(ArchiveCheckTest, GoodArchiveAllEntriesOk) {
  TempDir dir;
  const auto path = dir.path() / "good.rar";
  WriteFileBytes(path, ThreeEntryArchive());
  const auto scratch = dir.path() / "tmp";
  std::filesystem::create_directory(scratch);
  ArchiveCheck check;
  std::string error;
  {
    // The inner scope ends the redirect as soon as the check returns, before the assertions run.
    TemporaryDirectoryOverride redirect(scratch.string());
    ASSERT_TRUE(CheckArchiveFile(path.string(), &check, &error)) << error;
  }
  ASSERT_EQ(check.entries.size(), 4u);
  EXPECT_TRUE(check.entries[0].directory);
  EXPECT_EQ(check.failed, 0);
  EXPECT_TRUE(check.errors.empty());
  // A bare archive file is not reported as coming from an installer image.
  EXPECT_FALSE(check.in_image);
  for (const EntryCheck& e : check.entries) EXPECT_TRUE(e.ok) << e.name << ": " << e.problem;
  // The check cleans up after itself: nothing is left in its temporary directory.
  EXPECT_TRUE(std::filesystem::is_empty(scratch));
}

struct Damage {
  const char* what;                 // the case
  std::function<void(Bytes&)> hit;  // what is done to the good archive
  const char* failed_entry;         // the entry that must fail
  const char* problem;              // part of its reason
};

TEST(ArchiveCheckTest, DamagedEntriesAreReportedAsFailed) {
  // 7 + 13 + 38 is the start of a.txt's block header, just past the marker, the main header and
  // the directory block; bytes 16 and 11 of that header are the ones the case names describe.
  // Cutting 20000 bytes lands inside b.bin's 40000 bytes. An empty expected problem matches any
  // reason, because find("") returns 0.
  const std::vector<Damage> cases = {
      {"flipped data byte", [](Bytes& b) { b[DataOffsetOfA() + 100] ^= 0x01; }, "zelnar\\a.txt", "CRC"},
      {"stored CRC changed", [](Bytes& b) { b[7 + 13 + 38 + 16] ^= 0x80; }, "zelnar\\a.txt", "CRC"},
      {"unpacked size one larger", [](Bytes& b) { b[7 + 13 + 38 + 11] += 1; }, "zelnar\\a.txt", ""},
      {"archive cut inside b.bin", [](Bytes& b) { b.resize(b.size() - 20000); }, "zelnar\\b.bin", ""},
  };
  TempDir dir;
  for (const Damage& c : cases) {
    Bytes archive = ThreeEntryArchive();
    c.hit(archive);
    const auto path = dir.path() / "bad.rar";
    WriteFileBytes(path, archive);
    ArchiveCheck check;
    std::string error;
    // Damaged entries do not make CheckArchiveFile return false; the damage shows up only per
    // entry and in check.failed.
    ASSERT_TRUE(CheckArchiveFile(path.string(), &check, &error)) << c.what << ": " << error;
    const EntryCheck* bad = Find(check, c.failed_entry);
    ASSERT_NE(bad, nullptr) << c.what;
    EXPECT_FALSE(bad->ok) << c.what;
    EXPECT_NE(bad->problem.find(c.problem), std::string::npos) << c.what << ": " << bad->problem;
    EXPECT_GE(check.failed, 1) << c.what;
    // The undamaged neighbour must still pass, so one bad entry does not spoil the check of the
    // others.
    const EntryCheck* other = Find(check, c.failed_entry == std::string("zelnar\\a.txt") ? "zelnar\\b.bin" : "zelnar\\a.txt");
    ASSERT_NE(other, nullptr);
    EXPECT_TRUE(other->ok) << c.what << ": " << other->problem;
  }
}

TEST(ArchiveCheckTest, CompressedEntriesRoundTripThroughTheEngine) {
  // The directory entry carries no data, only the directory attribute.
  std::vector<ArchiveEntry> entries = {{"docs", {}, ENTRY_ATTRIBUTE_DIRECTORY}};
  std::string text;
  // The text repeats every 37 lines, so it compresses well and the archive really goes through the
  // compressed path.
  for (int i = 0; i < 2000; ++i) text += "line " + std::to_string(i % 37) + " of the sample text\r\n";
  entries.push_back({"docs\\text.txt", std::vector<uint8_t>(text.begin(), text.end())});
  entries.push_back({"docs\\pattern.bin", PatternBytes(50000, 5)});
  CompressOptions options;
  const CompressResult result = CompressEntries(entries, options);
  ASSERT_TRUE(result.ok) << result.error;
  TempDir dir;
  const auto path = dir.path() / "compressed.rar";
  WriteFileBytes(path, result.archive);
  ArchiveCheck check;
  std::string error;
  ASSERT_TRUE(CheckArchiveFile(path.string(), &check, &error)) << error;
  EXPECT_EQ(check.failed, 0);
  for (const EntryCheck& e : check.entries) EXPECT_TRUE(e.ok) << e.name << ": " << e.problem;
}

TEST(ArchiveCheckTest, FilesWithoutAnArchiveAreRefusedByName) {
  TempDir dir;
  const struct {
    const char* name;   // file name in the temporary directory
    Bytes content;      // its bytes; empty name part means no file at all
    bool create;        // whether the file exists
    const char* reason; // part of the message
  } cases[] = {
      {"missing.rar", {}, false, "cannot open"},
      {"text.rar", Bytes(100, 'x'), true, "neither"},
      {"plain.exe", BuildPeImage({{".text", PatternBytes(100)}}).bytes, true, "without an archive section"},
      {"broken.exe", Bytes{'M', 'Z', 0, 0}, true, "MZ"},
  };
  for (const auto& c : cases) {
    const auto path = dir.path() / c.name;
    if (c.create) WriteFileBytes(path, c.content);
    ArchiveCheck check;
    std::string error;
    // Each case must fail, and its message must contain both the file name and the reason.
    EXPECT_FALSE(CheckArchiveFile(path.string(), &check, &error)) << c.name;
    EXPECT_NE(error.find(c.name), std::string::npos) << error;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.name << ": " << error;
  }
}

// ---- the commands themselves (native builds, where zelnar-pack is built) ----------
#if !defined(_WIN32)

struct PackRun {
  int status;          // exit status
  std::string output;  // stdout and stderr together
};

class PackCommand : public ::testing::Test {
 protected:
  // A SetUp that ends in GTEST_SKIP skips the test body as well.
  void SetUp() override {
    // The build directory from the environment, else the one this program sits in
    // (packer/ below it), so the tests also run when ctest passes no environment.
    std::error_code ec;
    const char* bin = std::getenv("ZELNAR_BINARY_DIR");
    // read_symlink on /proc/self/exe needs Linux; when it fails, ec is set and the path is empty,
    // so the existence check below skips the test.
    tool_ = bin != nullptr ? std::filesystem::path(bin) / "zelnar-pack"
                           : std::filesystem::read_symlink("/proc/self/exe", ec).parent_path().parent_path() /
                                 "zelnar-pack";
    if (!std::filesystem::exists(tool_)) GTEST_SKIP() << tool_ << " not built";
  }

  // The tool path and the log path are single-quoted, but args reaches the shell unquoted, so the
  // shell splits it and consumes one level of backslashes. For example, C:\\evil.exe arrives as
  // C:\evil.exe. Each call overwrites the same log file.
  PackRun Pack(const std::string& args) {
    const auto log = dir_.path() / "output.txt";
    const std::string command = "'" + tool_.string() + "' " + args + " >'" + log.string() + "' 2>&1";
    const int raw = std::system(command.c_str());
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    // On POSIX, std::system returns a wait status; a tool killed by a signal is reported as -1.
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, text.str()};
  }

  // Every file a test uses lives in that test's own temporary directory, which is removed when the
  // fixture ends.
  std::string At(const std::string& name) const { return (dir_.path() / name).string(); }

  TempDir dir_;
  std::filesystem::path tool_;
};

// A PE32 image whose .data section holds, at offset 32, a settings block with the marker and the
// current version and all other fields zero.
std::vector<uint8_t> StubBytes() {
  std::vector<uint8_t> data(1200, 0);
  BuildSettings s{};
  // sizeof on the array copies every byte of the marker, including its terminator if it has one.
  std::memcpy(s.marker, SETTINGS_MARKER, sizeof SETTINGS_MARKER);
  s.version = SETTINGS_VERSION;
  std::memcpy(data.data() + 32, &s, sizeof s);
  return BuildPeImage({{".text", PatternBytes(700)}, {".data", data}}, PeKind::Pe32).bytes;
}

TEST_F(PackCommand, TestCommandListsEachEntryAndFailsOnAFlippedByte) {
  Bytes archive = ThreeEntryArchive();
  WriteFileBytes(At("good.rar"), archive);
  PackRun good = Pack("test " + At("good.rar"));
  EXPECT_EQ(good.status, 0) << good.output;
  // An entry line is the status padded to eight columns, then the name.
  EXPECT_NE(good.output.find("OK      zelnar\\a.txt"), std::string::npos) << good.output;
  EXPECT_NE(good.output.find("0 failed"), std::string::npos) << good.output;

  // The flipped byte lands 5 bytes into a.txt's data.
  archive[DataOffsetOfA() + 5] ^= 0x40;
  WriteFileBytes(At("bad.rar"), archive);
  PackRun bad = Pack("test " + At("bad.rar"));
  // Status 1 means the archive was read but at least one entry failed.
  EXPECT_EQ(bad.status, 1) << bad.output;
  EXPECT_NE(bad.output.find("FAILED  zelnar\\a.txt"), std::string::npos) << bad.output;
  EXPECT_NE(bad.output.find("OK      zelnar\\b.bin"), std::string::npos) << bad.output;
  EXPECT_NE(bad.output.find("1 failed"), std::string::npos) << bad.output;
}

TEST_F(PackCommand, InstallerThenSumAndTestAgreeOnTheImage) {
  WriteFileBytes(At("stub.exe"), StubBytes());
  WriteFileBytes(At("mod.rar"), ThreeEntryArchive());
  PackRun built = Pack("installer " + At("setup.exe") + " --archive " + At("mod.rar") + " --stub " + At("stub.exe") +
                   " --server-host zelnar.example --server-ip 127.0.0.1 --port 8080");
  ASSERT_EQ(built.status, 0) << built.output;
  // The output is written to a ".partial" file first, and that file must be gone after success.
  EXPECT_FALSE(std::filesystem::exists(At("setup.exe.partial")));
  PackRun sum = Pack("sum " + At("setup.exe"));
  EXPECT_EQ(sum.status, 0) << sum.output;
  EXPECT_NE(sum.output.find("matches"), std::string::npos) << sum.output;
  PackRun test = Pack("test " + At("setup.exe"));
  EXPECT_EQ(test.status, 0) << test.output;
  EXPECT_NE(test.output.find("installer image"), std::string::npos) << test.output;

  // A flipped byte inside the section: the stored sum no longer matches.
  std::vector<uint8_t> image = ReadFileBytes(At("setup.exe"));
  // The flipped byte lies 600 bytes before the end of the image.
  image[image.size() - 600] ^= 0x01;
  WriteFileBytes(At("damaged.exe"), image);
  PackRun damaged = Pack("sum " + At("damaged.exe"));
  EXPECT_EQ(damaged.status, 1) << damaged.output;
  EXPECT_NE(damaged.output.find("DOES NOT MATCH"), std::string::npos) << damaged.output;
}

TEST_F(PackCommand, InstallerFromAModDirectoryIsTheSameBytesEveryTime) {
  WriteFileBytes(At("stub.exe"), StubBytes());
  std::filesystem::create_directories(At("mod/zelnar/docs"));
  std::filesystem::create_directories(At("mod/_optional"));
  WriteFileText(At("mod/zelnar/docs/readme.txt"), std::string(5000, 'r') + "end\n");
  WriteFileBytes(At("mod/zelnar/data.bin"), PatternBytes(30000, 8));
  WriteFileText(At("mod/_optional/autoexec.cfg"), "seta fs_game zelnar\n");
  // Both runs get identical arguments; the manifest sum is fixed with --manifest-sum, so it is not
  // computed.
  const std::string args = " " + At("mod") + " --stub " + At("stub.exe") + " --manifest-sum 0x30";
  PackRun first = Pack("installer " + At("one.exe") + args);
  ASSERT_EQ(first.status, 0) << first.output;
  PackRun second = Pack("installer " + At("two.exe") + args);
  ASSERT_EQ(second.status, 0) << second.output;
  // Two builds from the same directory must match byte for byte, so nothing that varies between
  // runs may reach the image.
  EXPECT_TRUE(ReadFileBytes(At("one.exe")) == ReadFileBytes(At("two.exe")));
  PackRun test = Pack("test " + At("one.exe"));
  EXPECT_EQ(test.status, 0) << test.output;
  for (const char* name : {"OK      zelnar\\docs\\readme.txt", "OK      zelnar\\data.bin", "OK      _optional\\autoexec.cfg",
                           "3 files, 3 directories: 3 OK, 0 failed"}) {
    EXPECT_NE(test.output.find(name), std::string::npos) << name << "\n" << test.output;
  }
}

TEST_F(PackCommand, BadInputGivesAMessageNamingTheFileAndNoOutput) {
  WriteFileBytes(At("stub.exe"), StubBytes());
  WriteFileBytes(At("mod.rar"), ThreeEntryArchive());
  WriteFileBytes(At("notes.txt"), Bytes(300, 'n'));
  std::vector<uint8_t> no_block = StubBytes();
  // Replacing the first byte of every occurrence of the marker leaves a stub with no settings
  // block the tool can find.
  for (size_t i = 0; i + 15 < no_block.size(); ++i) {
    if (std::memcmp(&no_block[i], "ZELNAR-SETTINGS", 15) == 0) no_block[i] = 'X';
  }
  WriteFileBytes(At("noblock.exe"), no_block);
  const struct {
    std::string args;     // command line after zelnar-pack
    int status;           // expected exit status
    std::string names;    // text the message must hold
  } cases[] = {
      {"installer " + At("out.exe") + " --archive " + At("mod.rar") + " --stub " + At("notes.txt"), 3, "notes.txt"},
      {"installer " + At("out.exe") + " --archive " + At("mod.rar") + " --stub " + At("noblock.exe"), 3,
       "noblock.exe"},
      {"installer " + At("out.exe") + " --archive " + At("mod.rar") + " --stub " + At("absent.exe"), 3, "absent.exe"},
      {"installer " + At("out.exe") + " --archive " + At("notes.txt") + " --stub " + At("stub.exe"), 3, "notes.txt"},
      {"installer " + At("out.exe") + " --archive " + At("mod.rar") + " --stub " + At("stub.exe") +
           " --website-url C:\\\\evil.exe",
       2, "http://"},
      {"installer " + At("out.exe") + " --archive " + At("mod.rar") + " --stub " + At("stub.exe") + " --port 0", 2,
       "--port"},
      {"installer " + At("out.exe") + " --archive " + At("mod.rar") + " --stub " + At("stub.exe") +
           " --server-ip 300.1.1.1",
       2, "--server-ip"},
      {"installer " + At("out.exe"), 2, "either PATH"},
      {"sum " + At("notes.txt"), 3, "notes.txt"},
      {"test " + At("notes.txt"), 3, "notes.txt"},
      {"manifest-sum " + At("absent.txt"), 3, "absent.txt"},
      {"sample", 2, "usage"},
  };
  for (const auto& c : cases) {
    PackRun run = Pack(c.args);
    EXPECT_EQ(run.status, c.status) << c.args << "\n" << run.output;
    EXPECT_NE(run.output.find(c.names), std::string::npos) << c.args << "\n" << run.output;
    // All cases share one output name, so no case may leave out.exe or its partial file behind,
    // whatever the status.
    EXPECT_FALSE(std::filesystem::exists(At("out.exe"))) << c.args;
    EXPECT_FALSE(std::filesystem::exists(At("out.exe.partial"))) << c.args;
  }
}

TEST_F(PackCommand, ManifestSumPrintsTheUpdateChecksFigure) {
  WriteFileText(At("manifest.txt"),
                "=VERSION\n1.0\n=FILES\n1 10 a.pk3 x y z\n2\t0x20 b.pk3 x y z # comment\r\n=SITES\n3 ff c d e f\n");
  PackRun run = Pack("manifest-sum " + At("manifest.txt"));
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("0x00000030 (48)"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("2 file lines"), std::string::npos) << run.output;
}

#endif  // !_WIN32

}  // namespace
