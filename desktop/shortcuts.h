// The play shortcut and the three Internet shortcuts, in the all-users start menu
// and on the all-users desktop. Which shortcuts, their fields and their folders
// are plain logic here; shell links and the registry are platform services.
#pragma once

#include <cstdint>

#include "frontend/state.h"

constexpr const char* SHELL_FOLDERS_KEY = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
constexpr const char* COMMON_DESKTOP_VALUE = "Common Desktop";
constexpr const char* COMMON_PROGRAMS_VALUE = "Common Programs";
constexpr const char* SHELL_FOLDERS_MISSING = "Unable to get shell folders";
constexpr const char* MENU_FOLDER_SUFFIX = "\\Zelnar";
constexpr const char* UPDATER_PATH = "/files/zelnarinstall.exe";

// One shortcut, as written and as read back.
struct ShortcutSpec {
  char description[TEXT_CAPACITY];  // the shell link's description
  char link_path[TEXT_CAPACITY];    // full path of the shortcut file itself
  char icon_path[TEXT_CAPACITY];    // icon file of a shell link
  int32_t icon_index;               // icon number within icon_path
  char link_target[TEXT_CAPACITY];  // program of a shell link; address of an Internet shortcut
  char arguments[TEXT_CAPACITY];    // command-line arguments of a shell link
  char working_dir[TEXT_CAPACITY];  // working directory of a shell link
  int32_t is_url;                   // 1 = Internet shortcut file, 0 = shell link
};

// Writes the four shortcuts to the start menu and the desktop as the options ask.
// Runs on the install worker's thread without the lock; its only write to the
// record is the "Unable to get shell folders" item of the error report.
void CreateShortcuts(InstallerState* state);
// Scans the folder in path (a TEXT_CAPACITY buffer, extended and cut back in place)
// depth first for a shell link whose working directory is game_dir. Returns 1 and
// leaves the folder holding it in path, else 0.
int32_t FindShortcutFolder(InstallerState* state, char* path);
// Fills the link fields of shortcut from the shell link file shortcut->link_path; a file
// that is not a readable link leaves them empty.
void ReadShortcut(ShortcutSpec* shortcut);
// Writes shortcut->link_path as an Internet shortcut (is_url 1) or a shell link.
void WriteShortcut(const ShortcutSpec* shortcut);

// The home page and updater addresses from the build settings, into out[cap].
void HomePageAddress(char* out, int32_t cap);
void UpdaterAddress(char* out, int32_t cap);
