// The registry reads and the directory enumeration on both sides, and the POSIX
// stand-ins' own rules: the registry text file, the attribute hook, links.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>

#include "platform/directory.h"
#include "platform/registry.h"
#include "tests/support/test_support.h"

namespace {
namespace fs = std::filesystem;

// Every registry test writes under this one key, and TearDown deletes it so no values carry over
// into the next test.
constexpr char TEST_KEY[] = "SOFTWARE\\Zelnar Tests\\Registry";

class RegistryTest : public ::testing::Test {
 protected:
  // A null value name deletes the whole key rather than one value; the end of the first test shows
  // OpenMachineKey returning null afterwards.
  void TearDown() override { DeleteMachineValue(TEST_KEY, nullptr); }
};

TEST_F(RegistryTest, WrittenValuesReadBackAndMissingOnesLeaveTheBuffer) {
  ASSERT_EQ(WriteMachineString(TEST_KEY, "Path", "C:\\Games\\Quake III Arena"), 1);
  RegistryKey key = OpenMachineKey(TEST_KEY);
  ASSERT_NE(key, nullptr);
  // The buffer is prefilled so each check can tell whether a query overwrote it.
  char out[64] = "untouched";
  EXPECT_EQ(QueryKeyString(key, "Path", out, sizeof out), 1);
  EXPECT_STREQ(out, "C:\\Games\\Quake III Arena");
  // Value names are compared without regard to letter case.
  char again[64] = "";
  EXPECT_EQ(QueryKeyString(key, "PATH", again, sizeof again), 1);
  EXPECT_STREQ(again, out);
  // A value that does not exist gives 0 and must not touch the caller's buffer.
  char missing[16] = "untouched";
  EXPECT_EQ(QueryKeyString(key, "Nothing", missing, sizeof missing), 0);
  EXPECT_STREQ(missing, "untouched");
  // Data that does not fit fails and leaves the buffer as it was.
  char small[8] = "abc";
  // The stored path is 24 characters and needs 25 bytes with its terminator, so an 8-byte buffer
  // fails.
  EXPECT_EQ(QueryKeyString(key, "Path", small, sizeof small), 0);
  EXPECT_STREQ(small, "abc");
  // The key is closed before the value is deleted and then reopened, so the query sees the store
  // after the deletion.
  CloseMachineKey(key);
  DeleteMachineValue(TEST_KEY, "Path");
  key = OpenMachineKey(TEST_KEY);
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(QueryKeyString(key, "Path", again, sizeof again), 0);
  CloseMachineKey(key);
  DeleteMachineValue(TEST_KEY, nullptr);
  // Once the key itself is deleted it no longer opens at all.
  EXPECT_EQ(OpenMachineKey(TEST_KEY), nullptr);
  // Closing a null key must be accepted and do nothing.
  CloseMachineKey(nullptr);
}

#if !defined(_WIN32)
TEST_F(RegistryTest, TextFormLoadsKeysAndValues) {
  // The store is emptied first so only the text below is seen.
  ClearMachineRegistry();
  // The text mixes CRLF and LF endings, ';' and '#' comments, a value before any key, an empty key
  // name whose value is dropped, backslashes around a key name, '=' inside data, a line without
  // '=', and a last line with no newline and empty data.
  const std::string text =
      "; comment\r\n"
      "name=ignored before any key\n"
      "[SOFTWARE\\Id\\Quake III Arena]\r\n"
      "INSTALLPATH=C:\\Games\\Quake3\r\n"
      "\n"
      "# another comment\n"
      "[]\n"
      "lost=in an empty key\n"
      "[\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders\\]\n"
      "Common Desktop=/tmp/desk=top\n"
      "no equals sign\n"
      "Common Programs=";
  // The result counts the stored values, INSTALLPATH, Common Desktop and Common Programs, so it is
  // 3; dropped lines are not counted.
  EXPECT_EQ(LoadMachineRegistryText(text.data(), static_cast<int32_t>(text.size())), 3);
  // The Shell Folders key is opened once in lower case, so key names also match regardless of
  // case, and it opens without the brackets' outer backslashes.
  std::map<std::string, std::string> expected = {
      {"SOFTWARE\\Id\\Quake III Arena|INSTALLPATH", "C:\\Games\\Quake3"},
      {"software\\microsoft\\windows\\currentversion\\explorer\\shell folders|Common Desktop", "/tmp/desk=top"},
      {"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders|Common Programs", ""},
  };
  for (const auto& [where, data] : expected) {
    // Each map key is "key name|value name", split at the bar.
    const std::string key_name = where.substr(0, where.find('|'));
    const std::string value = where.substr(where.find('|') + 1);
    RegistryKey key = OpenMachineKey(key_name.c_str());
    ASSERT_NE(key, nullptr) << key_name;
    // Prefilled with "x" so an empty value is seen to overwrite it.
    char out[256] = "x";
    EXPECT_EQ(QueryKeyString(key, value.c_str(), out, sizeof out), 1) << where;
    EXPECT_EQ(std::string(out), data);
    CloseMachineKey(key);
  }
  ClearMachineRegistry();
}

// The file named by ZELNAR_REGISTRY_FILE is loaded when the registry is used after being cleared.
TEST_F(RegistryTest, FileNamedByTheEnvironmentIsReadOnFirstUse) {
  TempDir dir;
  const fs::path file = dir.path() / "registry.txt";
  WriteFileText(file, "[SOFTWARE\\From File]\nvalue=loaded\n");
  setenv("ZELNAR_REGISTRY_FILE", file.string().c_str(), 1);
  // Clearing makes the next open do the loading, while the variable is still set.
  ClearMachineRegistry();
  RegistryKey key = OpenMachineKey("SOFTWARE\\From File");
  // The variable is removed right after the first open, so the values below must already have been
  // loaded by then.
  unsetenv("ZELNAR_REGISTRY_FILE");
  ASSERT_NE(key, nullptr);
  char out[32] = "";
  EXPECT_EQ(QueryKeyString(key, "value", out, sizeof out), 1);
  EXPECT_STREQ(out, "loaded");
  CloseMachineKey(key);
  ClearMachineRegistry();
  // Clearing drops the loaded values, and with the variable gone nothing is loaded again.
  EXPECT_EQ(OpenMachineKey("SOFTWARE\\From File"), nullptr);
}
#endif

// ---- directory enumeration ----

std::map<std::string, uint32_t> Enumerate(const std::string& folder) {
  std::map<std::string, uint32_t> seen;
  DirectoryEntry entry;
  // The pattern is written in Windows form, folder\*, on every platform.
  const std::string pattern = folder + "\\*";
  DirectoryScan scan = FindFirstEntry(pattern.c_str(), &entry);
  // A missing folder gives no scan and an empty map.
  if (scan == nullptr) return seen;
  // do-while because FindFirstEntry already filled in the first entry.
  do {
    seen[entry.name] = entry.attributes;
  } while (FindNextEntry(scan, &entry));
  CloseDirectoryScan(scan);
  return seen;
}

TEST(DirectoryScanTest, NamesAndAttributes) {
  TempDir dir;
  fs::create_directories(dir.path() / "sub");
  WriteFileText(dir.path() / "plain.txt", "x");
  WriteFileText(dir.path() / ".keep", "x");
  WriteFileText(dir.path() / "locked.txt", "x");
  WriteFileText(dir.path() / "hidden.txt", "x");
  // The attribute hook marks files read-only or hidden and system, which POSIX files cannot carry
  // themselves.
  SetTestAttributes((dir.str() + "\\locked.txt").c_str(), ATTR_READONLY);
  SetTestAttributes((dir.str() + "\\hidden.txt").c_str(), ATTR_HIDDEN | ATTR_SYSTEM);
  const std::map<std::string, uint32_t> seen = Enumerate(dir.str());
  // The attributes are reset before any ASSERT can end the test early.
  ClearTestAttributes();
  SetTestAttributes((dir.str() + "\\locked.txt").c_str(), 0);
  SetTestAttributes((dir.str() + "\\hidden.txt").c_str(), 0);
  ASSERT_EQ(seen.count("sub"), 1u);
  EXPECT_TRUE(seen.at("sub") & ATTR_DIRECTORY);
  // Only these bits are compared; any other bits the system reports are ignored.
  const uint32_t walk_bits = ATTR_SKIPPED_BY_WALKS | ATTR_READONLY | ATTR_DIRECTORY;
  EXPECT_EQ(seen.at("plain.txt") & walk_bits, 0u);
#if !defined(_WIN32)
  EXPECT_EQ(seen.at(".keep") & walk_bits, 0u);  // dot-files are not hidden
#endif
  EXPECT_EQ(seen.at("locked.txt") & walk_bits, ATTR_READONLY);
  EXPECT_EQ(seen.at("hidden.txt") & walk_bits, ATTR_HIDDEN | ATTR_SYSTEM);
  // "." and ".." are listed too, as FindFirstFileA lists them.
  EXPECT_EQ(seen.count("."), 1u);
  EXPECT_EQ(seen.count(".."), 1u);
}

TEST(DirectoryScanTest, MissingDirectoryOrBadPatternGivesNoScan) {
  TempDir dir;
  DirectoryEntry entry;
  // Both a folder that does not exist and an empty pattern give a null scan.
  for (const std::string& pattern : {dir.str() + "\\missing\\*", std::string("")}) {
    EXPECT_EQ(FindFirstEntry(pattern.c_str(), &entry), nullptr) << pattern;
  }
  // A null scan is accepted by both FindNextEntry and CloseDirectoryScan.
  EXPECT_FALSE(FindNextEntry(nullptr, &entry));
  CloseDirectoryScan(nullptr);
}

#if !defined(_WIN32)
TEST(DirectoryScanTest, SymbolicLinksAreReportedAsPlainFiles) {
  TempDir dir;
  fs::create_directories(dir.path() / "real");
  fs::create_directory_symlink(dir.path() / "real", dir.path() / "link-to-dir");
  fs::create_symlink(dir.path() / "nowhere", dir.path() / "dangling");
  const std::map<std::string, uint32_t> seen = Enumerate(dir.str());
  // A link to a directory is reported as a reparse point without the directory bit, so walks do
  // not descend into it.
  EXPECT_EQ(seen.at("link-to-dir") & (ATTR_DIRECTORY | ATTR_REPARSE_POINT), ATTR_REPARSE_POINT);
  // A link whose target does not exist is still listed.
  EXPECT_EQ(seen.at("dangling") & (ATTR_DIRECTORY | ATTR_REPARSE_POINT), ATTR_REPARSE_POINT);
  EXPECT_TRUE(seen.at("real") & ATTR_DIRECTORY);
}

TEST(DirectoryScanTest, NoWritePermissionReadsAsReadOnly) {
  TempDir dir;
  WriteFileText(dir.path() / "file", "x");
  // Taking away the owner's write permission is what reads as ATTR_READONLY.
  fs::permissions(dir.path() / "file", fs::perms::owner_write, fs::perm_options::remove);
  EXPECT_TRUE(Enumerate(dir.str()).at("file") & ATTR_READONLY);
}
#endif

}  // namespace
