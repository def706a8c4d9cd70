// Shortcut creation against temporary desktop and start-menu folders named in the
// registry: which files appear where, their exact contents, the scan for the
// game's own start-menu folder, and the missing shell folders report.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "desktop/shortcuts.h"
#include "frontend/build_settings.h"
#include "platform/directory.h"
#include "platform/registry.h"
#include "platform/shell_link.h"
#include "tests/support/test_support.h"

namespace {
namespace fs = std::filesystem;

// FillShortcut builds the play link's target, working directory, icon and manual address from this
// directory.
constexpr char GAME_DIR[] = "C:\\Game";
// Every row of the shortcut table goes into the start menu; only the rows marked for the desktop
// go to the desktop.
const std::set<std::string> ALL_FOUR = {"Play Zelnar.lnk", "Zelnar Homepage.url", "Update Zelnar.url",
                                        "Zelnar Manual.url"};
const std::set<std::string> DESKTOP_TWO = {"Play Zelnar.lnk", "Update Zelnar.url"};

// The error_code overload gives an empty set for a folder that does not exist, instead of
// throwing, so tests can expect {} for a menu folder that was never made.
std::set<std::string> FilesIn(const fs::path& folder) {
  std::set<std::string> names;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(folder, ignored)) names.insert(entry.path().filename().string());
  return names;
}

// Raw bytes, so CR LF and the absence of a final line end are compared exactly.
std::string ReadText(const fs::path& file) {
  const std::vector<uint8_t> bytes = ReadFileBytes(file);
  return std::string(bytes.begin(), bytes.end());
}

// Writes a shell link whose working directory is working_dir at folder/name.
void PlaceGameLink(const fs::path& folder, const char* name, const char* working_dir) {
  // The zero fill leaves is_url at 0, so WriteShortcut writes a shell link. The Begin/End pair
  // brackets it as CreateShortcuts brackets its own writes.
  fs::create_directories(folder);
  ShortcutSpec shortcut;
  std::memset(&shortcut, 0, sizeof shortcut);
  CopyString(shortcut.description, TEXT_CAPACITY, "Quake III Arena");
  CopyString(shortcut.link_target, TEXT_CAPACITY, "C:\\Game\\quake3.exe");
  CopyString(shortcut.working_dir, TEXT_CAPACITY, working_dir);
  CopyString(shortcut.link_path, TEXT_CAPACITY, (folder / name).string().c_str());
  BeginShellLinks();
  WriteShortcut(&shortcut);
  EndShellLinks();
}

// ReadShortcut as CreateShortcuts calls it: inside the thread's COM session.
void ReadLink(ShortcutSpec* shortcut) {
  BeginShellLinks();
  ReadShortcut(shortcut);
  EndShellLinks();
}

// True when folder's entry name enumerates with the attribute.
bool EnumeratesWith(const fs::path& folder, const char* name, uint32_t attribute) {
  // Lists the folder through the same directory calls FindShortcutFolder uses, so it shows the
  // attribute exactly as the scan would see it.
  bool found = false;
  DirectoryEntry entry;
  const std::string pattern = folder.string() + "\\*";
  DirectoryScan scan = FindFirstEntry(pattern.c_str(), &entry);
  for (bool more = scan != nullptr; more; more = FindNextEntry(scan, &entry)) {
    if (std::strcmp(entry.name, name) == 0) found = (entry.attributes & attribute) != 0;
  }
  CloseDirectoryScan(scan);
  return found;
}

// Each test runs against temporary Desktop and Programs folders that the machine's Shell Folders
// values point to. Whatever values existed before are put back in TearDown.
class ShortcutsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    state_ = MakeState();
    CopyString(state_->game_dir, TEXT_CAPACITY, GAME_DIR);
    state_->desktop_shortcuts = 1;
    state_->menu_shortcuts = 1;
    desktop_ = dir_.path() / "Desktop";
    programs_ = dir_.path() / "Programs";
    fs::create_directories(desktop_);
    fs::create_directories(programs_);
    // Settings() is shared by every test, so the addresses set below are undone by restoring this
    // copy.
    saved_settings_ = Settings();
    CopyString(Settings().website_url, sizeof Settings().website_url, "http://www.zelnar.example/");
    CopyString(Settings().server_host, sizeof Settings().server_host, "files.zelnar.example");
    // Keep whatever the system had, to put it back afterwards.
    RegistryKey key = OpenMachineKey(SHELL_FOLDERS_KEY);
    // These flags decide in RestoreValue whether the old value is written back or the value is
    // deleted.
    had_desktop_ = QueryKeyString(key, COMMON_DESKTOP_VALUE, old_desktop_, sizeof old_desktop_) == 1;
    had_programs_ = QueryKeyString(key, COMMON_PROGRAMS_VALUE, old_programs_, sizeof old_programs_) == 1;
    CloseMachineKey(key);
    SetFolders(true, true);
  }
  void TearDown() override {
    Settings() = saved_settings_;
    ClearTestAttributes();
    RestoreValue(COMMON_DESKTOP_VALUE, had_desktop_, old_desktop_);
    RestoreValue(COMMON_PROGRAMS_VALUE, had_programs_, old_programs_);
  }
  // A value that did not exist before the test is deleted instead of being left pointing at a
  // removed temporary folder.
  void RestoreValue(const char* name, bool had, const char* old) {
    if (had) {
      WriteMachineString(SHELL_FOLDERS_KEY, name, old);
    } else {
      DeleteMachineValue(SHELL_FOLDERS_KEY, name);
    }
  }
  void SetFolders(bool with_desktop, bool with_programs) {
    if (with_desktop) {
      ASSERT_EQ(WriteMachineString(SHELL_FOLDERS_KEY, COMMON_DESKTOP_VALUE, desktop_.string().c_str()), 1);
    } else {
      DeleteMachineValue(SHELL_FOLDERS_KEY, COMMON_DESKTOP_VALUE);
    }
    if (with_programs) {
      ASSERT_EQ(WriteMachineString(SHELL_FOLDERS_KEY, COMMON_PROGRAMS_VALUE, programs_.string().c_str()), 1);
    } else {
      DeleteMachineValue(SHELL_FOLDERS_KEY, COMMON_PROGRAMS_VALUE);
    }
  }

  TempDir dir_;
  fs::path desktop_;
  fs::path programs_;
  std::unique_ptr<InstallerState> state_;
  BuildSettings saved_settings_;
  bool had_desktop_ = false;
  bool had_programs_ = false;
  char old_desktop_[TEXT_CAPACITY] = "";
  char old_programs_[TEXT_CAPACITY] = "";
};

// ---- where the shortcuts go ----

TEST_F(ShortcutsTest, OptionsDecideWhichFilesAreWritten) {
  // MakeDirectory runs only in the menu branch of CreateShortcuts, so the Zelnar folder exists
  // only when the menu option is on.
  struct Case {
    const char* name;
    int32_t desktop_option;
    int32_t menu_option;
    std::set<std::string> on_desktop;
    std::set<std::string> in_menu;  // files in Programs\Zelnar
    bool menu_folder_made;
  } cases[] = {
      {"both", 1, 1, DESKTOP_TWO, ALL_FOUR, true},
      {"desktop only", 1, 0, DESKTOP_TWO, {}, false},
      {"start menu only", 0, 1, {}, ALL_FOUR, true},
      {"neither", 0, 0, {}, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from empty folders, so files left by an earlier case cannot pass for this
    // one.
    fs::remove_all(desktop_);
    fs::remove_all(programs_);
    fs::create_directories(desktop_);
    fs::create_directories(programs_);
    state_->desktop_shortcuts = c.desktop_option;
    state_->menu_shortcuts = c.menu_option;
    CreateShortcuts(state_.get());
    EXPECT_EQ(FilesIn(desktop_), c.on_desktop);
    EXPECT_EQ(fs::exists(programs_ / "Zelnar"), c.menu_folder_made);
    EXPECT_EQ(FilesIn(programs_ / "Zelnar"), c.in_menu);
    // The only item CreateShortcuts adds to the report is a missing key; options never cause one.
    EXPECT_STREQ(state_->error_text, "");
  }
}

// The key is still there with a value missing, so ReadShellFolder leaves that buffer empty and the
// place is silently skipped.
TEST_F(ShortcutsTest, MissingFolderValuesMeanNoShortcutsThereAndNoError) {
  struct Case {
    bool desktop_value;
    bool programs_value;
  } cases[] = {{false, true}, {true, false}, {false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.desktop_value) + std::to_string(c.programs_value));
    fs::remove_all(desktop_);
    fs::remove_all(programs_);
    fs::create_directories(desktop_);
    fs::create_directories(programs_);
    SetFolders(c.desktop_value, c.programs_value);
    CreateShortcuts(state_.get());
    EXPECT_EQ(FilesIn(desktop_), c.desktop_value ? DESKTOP_TWO : std::set<std::string>{});
    EXPECT_EQ(FilesIn(programs_ / "Zelnar"), c.programs_value ? ALL_FOUR : std::set<std::string>{});
    EXPECT_STREQ(state_->error_text, "");
  }
}

TEST_F(ShortcutsTest, ExistingShortcutIsOverwritten) {
  // The file is opened with "wb", which truncates it, so none of the longer old text survives
  // after the new address.
  WriteFileText(desktop_ / "Update Zelnar.url", "old contents that are longer than the new file ever is ......");
  CreateShortcuts(state_.get());
  EXPECT_EQ(ReadText(desktop_ / "Update Zelnar.url"),
            "[InternetShortcut]\r\nURL=http://files.zelnar.example/files/zelnarinstall.exe");
}

// ---- contents ----

TEST_F(ShortcutsTest, InternetShortcutBytes) {
  // One run writes every file checked below. The manual address comes from GAME_DIR, the others
  // from the settings set in SetUp.
  CreateShortcuts(state_.get());
  struct Case {
    fs::path file;
    const char* bytes;
  } cases[] = {
      {programs_ / "Zelnar" / "Zelnar Homepage.url", "[InternetShortcut]\r\nURL=http://www.zelnar.example/"},
      {programs_ / "Zelnar" / "Update Zelnar.url",
       "[InternetShortcut]\r\nURL=http://files.zelnar.example/files/zelnarinstall.exe"},
      {desktop_ / "Update Zelnar.url", "[InternetShortcut]\r\nURL=http://files.zelnar.example/files/zelnarinstall.exe"},
      {programs_ / "Zelnar" / "Zelnar Manual.url", "[InternetShortcut]\r\nURL=file://C:\\Game\\zelnar\\readme.html"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file.string());
    const std::string text = ReadText(c.file);
    EXPECT_EQ(text, c.bytes);
    // Ends directly after the address: no line end.
    ASSERT_FALSE(text.empty());
    EXPECT_NE(text.back(), '\n');
  }
}

TEST_F(ShortcutsTest, PlayLinkFieldsReadBack) {
  CreateShortcuts(state_.get());
  for (const fs::path& file : {programs_ / "Zelnar" / "Play Zelnar.lnk", desktop_ / "Play Zelnar.lnk"}) {
    SCOPED_TRACE(file.string());
    ShortcutSpec shortcut;
    // The 0x55 fill shows that ReadShortcut sets every field itself, including is_url, which it
    // resets to 0.
    std::memset(&shortcut, 0x55, sizeof shortcut);
    CopyString(shortcut.link_path, TEXT_CAPACITY, file.string().c_str());
    ReadLink(&shortcut);
    EXPECT_STREQ(shortcut.description, "Play Zelnar");
    EXPECT_STREQ(shortcut.link_target, "C:\\Game\\quake3.exe");
    EXPECT_STREQ(shortcut.arguments, "+set fs_game zelnar");
    EXPECT_STREQ(shortcut.working_dir, "C:\\Game");
    EXPECT_STREQ(shortcut.icon_path, "C:\\Game\\zelnar\\zelnar.ico");
    EXPECT_EQ(shortcut.icon_index, 0);
    EXPECT_EQ(shortcut.is_url, 0);
  }
}

// Both a file with other contents and a missing file make LoadShellLink fail; ReadShortcut has
// already cleared every field by then.
TEST_F(ShortcutsTest, ReadingAFileThatIsNoLinkLeavesEveryFieldEmpty) {
  const fs::path not_a_link = dir_.path() / "notes.txt";
  WriteFileText(not_a_link, "just some text, not a shell link");
  for (const fs::path& file : {not_a_link, dir_.path() / "missing.lnk"}) {
    ShortcutSpec shortcut;
    std::memset(&shortcut, 'x', sizeof shortcut);
    shortcut.icon_index = 7;
    shortcut.is_url = 1;
    CopyString(shortcut.link_path, TEXT_CAPACITY, file.string().c_str());
    ReadLink(&shortcut);
    EXPECT_STREQ(shortcut.description, "");
    EXPECT_STREQ(shortcut.icon_path, "");
    EXPECT_STREQ(shortcut.link_target, "");
    EXPECT_STREQ(shortcut.arguments, "");
    EXPECT_STREQ(shortcut.working_dir, "");
    EXPECT_EQ(shortcut.icon_index, 0);
    EXPECT_EQ(shortcut.is_url, 0);
  }
}

TEST_F(ShortcutsTest, FullLengthGameDirectoryGivesCutFieldsInTheRightFolders) {
  // Three characters plus TEXT_CAPACITY-4 make TEXT_CAPACITY-1, the most game_dir can hold. Paths
  // formatted from it, such as the link target, are cut to fit, while the shortcut files
  // themselves are named from the short temporary folders.
  const std::string long_dir = "C:\\" + std::string(TEXT_CAPACITY - 4, 'g');
  CopyString(state_->game_dir, TEXT_CAPACITY, long_dir.c_str());
  CreateShortcuts(state_.get());
  EXPECT_EQ(FilesIn(programs_ / "Zelnar"), ALL_FOUR);
  EXPECT_EQ(FilesIn(desktop_), DESKTOP_TWO);
  ShortcutSpec shortcut;
  CopyString(shortcut.link_path, TEXT_CAPACITY, (desktop_ / "Play Zelnar.lnk").string().c_str());
  ReadLink(&shortcut);
  EXPECT_EQ(std::string(shortcut.working_dir), long_dir);
#if !defined(_WIN32)
  // The Windows shell keeps no link target longer than its path limit.
  EXPECT_EQ(std::strlen(shortcut.link_target), static_cast<size_t>(TEXT_CAPACITY - 1));
#endif
}

// ---- the game's start-menu folder ----

TEST_F(ShortcutsTest, GameFolderInTheStartMenuReceivesTheZelnarFolder) {
  // A match puts the shortcuts in the game link's folder plus Zelnar; otherwise they go to
  // Programs\Zelnar. Working directories are compared whole and without regard to case, and
  // entries whose names begin with a dot are skipped.
  struct Case {
    const char* name;
    std::string link_folder;   // below Programs, where the game's link lies
    const char* working_dir;   // that link's working directory
    std::string menu_folder;   // where the four shortcuts are expected, below Programs
  } cases[] = {
      {"one level, other letter case", "Quake III Arena", "c:\\GAME", "Quake III Arena/Zelnar"},
      {"two levels deep", "Games/Quake III Arena", "C:\\Game", "Games/Quake III Arena/Zelnar"},
      {"trailing backslash does not match", "Quake III Arena", "C:\\Game\\", "Zelnar"},
      {"another directory does not match", "Quake III Arena", "C:\\Games", "Zelnar"},
      {"dot folders are not scanned", ".hidden", "C:\\Game", "Zelnar"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(programs_);
    fs::create_directories(programs_);
    PlaceGameLink(programs_ / c.link_folder, "Quake III Arena.lnk", c.working_dir);
    // A plain file reads back with an empty working directory, so the scan passes over it and goes
    // on.
    WriteFileText(programs_ / "readme.txt", "not a link");
    CreateShortcuts(state_.get());
    EXPECT_EQ(FilesIn(programs_ / c.menu_folder), ALL_FOUR);
  }
}

// After an unmatched subfolder the scan cuts path back to its own folder, so entries listed later
// are named in the right place.
TEST_F(ShortcutsTest, SubfolderBeforeTheLinkDoesNotHideIt) {
  // Subfolders sort before and after the link in any enumeration order.
  fs::create_directories(programs_ / "Quake III Arena" / "Aaa extras");
  fs::create_directories(programs_ / "Quake III Arena" / "Zzz extras");
  WriteFileText(programs_ / "Quake III Arena" / "Aaa extras" / "notes.txt", "text");
  PlaceGameLink(programs_ / "Quake III Arena", "Quake III Arena.lnk", "C:\\Game");
  char path[TEXT_CAPACITY];
  CopyString(path, TEXT_CAPACITY, programs_.string().c_str());
  BeginShellLinks();
  // ReadShortcut needs the shell-link session, so the direct call is bracketed like
  // CreateShortcuts.
  ASSERT_EQ(FindShortcutFolder(state_.get(), path), 1);
  EndShellLinks();
  // The separator that the scan appended is removed on a match, so the folder comes back with no
  // trailing backslash.
  EXPECT_EQ(std::string(path), programs_.string() + "\\Quake III Arena");
}

TEST_F(ShortcutsTest, FoldersWithSkippedAttributesAreNotScanned) {
  // Each of these attributes should make the scan pass over the folder and its link.
  for (uint32_t attribute : {ATTR_HIDDEN, ATTR_SYSTEM, ATTR_OFFLINE}) {
    SCOPED_TRACE(attribute);
    fs::remove_all(programs_);
    PlaceGameLink(programs_ / "Quake III Arena", "Quake III Arena.lnk", "C:\\Game");
    SetTestAttributes((programs_ / "Quake III Arena").string().c_str(), attribute);
    // If the file system dropped the attribute, a found folder would prove nothing about skipping.
    if (!EnumeratesWith(programs_, "Quake III Arena", attribute)) {
      // Wine, for one, does not keep the offline attribute.
      std::printf("note: this file system does not keep attribute 0x%X; case skipped\n", attribute);
      continue;
    }
    char path[TEXT_CAPACITY];
    CopyString(path, TEXT_CAPACITY, programs_.string().c_str());
    BeginShellLinks();
    EXPECT_EQ(FindShortcutFolder(state_.get(), path), 0);
    // The same folder without the attribute is found: the attribute made the difference.
    SetTestAttributes((programs_ / "Quake III Arena").string().c_str(), 0);
    CopyString(path, TEXT_CAPACITY, programs_.string().c_str());
    EXPECT_EQ(FindShortcutFolder(state_.get(), path), 1);
    EndShellLinks();
    SetTestAttributes((programs_ / "Quake III Arena").string().c_str(), 0);
  }
}

// The abort flag is seen at the first entry, so the scan gives 0. CreateShortcuts then reads the
// Programs value again, undoing the separator the scan left in the buffer.
TEST_F(ShortcutsTest, AbortDuringTheScanFallsBackToTheProgramsFolder) {
  PlaceGameLink(programs_ / "Quake III Arena", "Quake III Arena.lnk", "C:\\Game");
  state_->abort_requested = 1;
  CreateShortcuts(state_.get());
  EXPECT_EQ(FilesIn(programs_ / "Zelnar"), ALL_FOUR);
  EXPECT_FALSE(fs::exists(programs_ / "Quake III Arena" / "Zelnar"));
}

#if !defined(_WIN32)
// The real Shell Folders key of a Windows system is not removed by a test.
TEST_F(ShortcutsTest, MissingShellFoldersKeyIsReportedAndNothingIsWritten) {
  // With no value name the whole key is taken away, so OpenMachineKey fails and CreateShortcuts
  // returns before any folder is read.
  DeleteMachineValue(SHELL_FOLDERS_KEY, nullptr);
  // The report is cleared, so the expected text holds only this test's items.
  CopyString(state_->error_text, ERROR_CAPACITY, "");
  CreateShortcuts(state_.get());
  // The first item brings the report's heading line, followed by the item itself.
  EXPECT_STREQ(state_->error_text, "Errors have occurred: \nUnable to get shell folders");
  EXPECT_TRUE(FilesIn(desktop_).empty());
  EXPECT_TRUE(FilesIn(programs_).empty());
  // A second item joins the report on its own line.
  CreateShortcuts(state_.get());
  EXPECT_STREQ(state_->error_text,
               "Errors have occurred: \nUnable to get shell folders\nUnable to get shell folders");
}
#endif

}  // namespace
