// Shortcut creation. One ShortcutSpec is refilled for each of the four shortcuts
// in turn; a path that would not fit its buffer is never written under a cut name,
// so nothing lands outside the folders the shortcuts belong in.
#include "desktop/shortcuts.h"

#include <cstdio>
#include <cstring>

#include "frontend/build_settings.h"
#include "platform/directory.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "platform/shell_link.h"
#include "workers/extraction_callbacks.h"

namespace {
struct ShortcutRow {
  const char* file_name;    // name of the shortcut file
  const char* description;  // its description
  bool on_desktop;          // also placed on the desktop
};

constexpr ShortcutRow SHORTCUTS[] = {
    {"Play Zelnar.lnk", "Play Zelnar", true},
    {"Zelnar Homepage.url", "Zelnar Homepage", false},
    {"Update Zelnar.url", "Update Zelnar", true},
    {"Zelnar Manual.url", "Zelnar Manual", false},
};

// FormatString that answers whether the text fitted whole.
bool FormatWhole(char* out, int32_t cap, const char* first, const char* second) {
  const int32_t length = FormatString(out, cap, "%s\\%s", first, second);
  return length >= 0 && length < cap;
}

// Fills shortcut for row index of the table; fields a row does not set keep their value.
void FillShortcut(InstallerState* state, int index, ShortcutSpec* shortcut) {
  const ShortcutRow& row = SHORTCUTS[index];
  CopyString(shortcut->description, TEXT_CAPACITY, row.description);
  switch (index) {
    case 0:
      shortcut->is_url = 0;
      FormatString(shortcut->link_target, TEXT_CAPACITY, "%s\\%s", state->game_dir, "quake3.exe");
      CopyString(shortcut->arguments, TEXT_CAPACITY, "+set fs_game zelnar");
      CopyString(shortcut->working_dir, TEXT_CAPACITY, state->game_dir);
      FormatString(shortcut->icon_path, TEXT_CAPACITY, "%s\\zelnar\\zelnar.ico", state->game_dir);
      shortcut->icon_index = 0;
      break;
    case 1:
      shortcut->is_url = 1;
      HomePageAddress(shortcut->link_target, TEXT_CAPACITY);
      break;
    case 2:
      shortcut->is_url = 1;
      UpdaterAddress(shortcut->link_target, TEXT_CAPACITY);
      break;
    default:
      shortcut->is_url = 1;
      FormatString(shortcut->link_target, TEXT_CAPACITY, "file://%s\\zelnar\\readme.html", state->game_dir);
      break;
  }
}

void ReadShellFolder(RegistryKey key, const char* name, char* out) {
  out[0] = '\0';
  if (QueryKeyString(key, name, out, TEXT_CAPACITY) != 1) out[0] = '\0';
}
}  // namespace

// ---- addresses ----

void HomePageAddress(char* out, int32_t cap) { CopyString(out, cap, Settings().website_url); }

void UpdaterAddress(char* out, int32_t cap) {
  FormatString(out, cap, "http://%s%s", Settings().server_host, UPDATER_PATH);
}

// ---- shortcut files ----

void ReadShortcut(ShortcutSpec* shortcut) {
  shortcut->description[0] = '\0';
  shortcut->icon_path[0] = '\0';
  shortcut->link_target[0] = '\0';
  shortcut->arguments[0] = '\0';
  shortcut->working_dir[0] = '\0';
  shortcut->icon_index = 0;
  shortcut->is_url = 0;
  ShellLinkText text;
  if (LoadShellLink(shortcut->link_path, &text) != 1) return;
  CopyString(shortcut->description, TEXT_CAPACITY, text.description);
  CopyString(shortcut->icon_path, TEXT_CAPACITY, text.icon_path);
  shortcut->icon_index = text.icon_index;
  CopyString(shortcut->link_target, TEXT_CAPACITY, text.target);
  CopyString(shortcut->working_dir, TEXT_CAPACITY, text.working_dir);
  CopyString(shortcut->arguments, TEXT_CAPACITY, text.arguments);
}

void WriteShortcut(const ShortcutSpec* shortcut) {
  if (shortcut->is_url == 1) {
    // The bytes a text-mode stream writes on Windows, written alike on every side:
    // CR LF after the first line and no line end after the address.
    FILE* file = OpenFile(shortcut->link_path, "wb");
    if (file == nullptr) return;
    std::fprintf(file, "[InternetShortcut]\r\nURL=%s", shortcut->link_target);
    std::fclose(file);
    return;
  }
  ShellLinkText text;
  std::memset(&text, 0, sizeof text);
  CopyString(text.description, LINK_TEXT_CAPACITY, shortcut->description);
  CopyString(text.icon_path, LINK_TEXT_CAPACITY, shortcut->icon_path);
  text.icon_index = shortcut->icon_index;
  CopyString(text.target, LINK_TEXT_CAPACITY, shortcut->link_target);
  CopyString(text.working_dir, LINK_TEXT_CAPACITY, shortcut->working_dir);
  CopyString(text.arguments, LINK_TEXT_CAPACITY, shortcut->arguments);
  SaveShellLink(shortcut->link_path, &text);
}

// ---- start-menu scan ----

int32_t FindShortcutFolder(InstallerState* state, char* path) {
  const int32_t tail = EndWithSeparator(path);
  if (tail == 0) return 0;
  DirectoryEntry entry;
  DirectoryScan scan = ScanFolder(path, tail, &entry);
  if (scan == nullptr) return 0;
  ShortcutSpec found;
  do {
    // Abort is set under the lock on another thread; a late read only scans on a little.
    if (__atomic_load_n(&state->abort_requested, __ATOMIC_RELAXED) != 0) break;
    if ((entry.attributes & ATTR_SKIPPED_BY_WALKS) || entry.name[0] == '.') continue;
    if (!PutEntryName(path, tail, entry.name)) continue;
    if (entry.attributes & ATTR_DIRECTORY) {
      if (FindShortcutFolder(state, path) == 1) {
        CloseDirectoryScan(scan);
        return 1;
      }
      path[tail] = '\0';
      continue;
    }
    CopyString(found.link_path, TEXT_CAPACITY, path);
    path[tail] = '\0';
    ReadShortcut(&found);
    // An empty working directory is a file that is no link at all: never a match.
    if (found.working_dir[0] != '\0' && SameIgnoringCase(found.working_dir, state->game_dir)) {
      path[tail - 1] = '\0';
      CloseDirectoryScan(scan);
      return 1;
    }
  } while (FindNextEntry(scan, &entry));
  CloseDirectoryScan(scan);
  return 0;
}

// ---- the four shortcuts ----

void CreateShortcuts(InstallerState* state) {
  BeginShellLinks();
  RegistryKey key = OpenMachineKey(SHELL_FOLDERS_KEY);
  if (key == nullptr) {
    LockState(state);
    AddError(state, nullptr, SHELL_FOLDERS_MISSING);
    UnlockState(state);
    EndShellLinks();
    return;
  }
  char desktop[TEXT_CAPACITY];
  char programs[TEXT_CAPACITY];
  ReadShellFolder(key, COMMON_DESKTOP_VALUE, desktop);
  ReadShellFolder(key, COMMON_PROGRAMS_VALUE, programs);
  if (programs[0] != '\0' && FindShortcutFolder(state, programs) != 1) {
    ReadShellFolder(key, COMMON_PROGRAMS_VALUE, programs);
  }
  CloseMachineKey(key);

  if (programs[0] != '\0') {
    // A folder name cut short would be some other folder: then no menu shortcuts.
    if (std::strlen(programs) + std::strlen(MENU_FOLDER_SUFFIX) < static_cast<size_t>(TEXT_CAPACITY)) {
      AppendString(programs, TEXT_CAPACITY, MENU_FOLDER_SUFFIX);
    } else {
      programs[0] = '\0';
    }
  }

  ShortcutSpec shortcut;
  std::memset(&shortcut, 0, sizeof shortcut);
  for (int index = 0; index < static_cast<int>(sizeof SHORTCUTS / sizeof SHORTCUTS[0]); ++index) {
    FillShortcut(state, index, &shortcut);
    if (programs[0] != '\0' && state->menu_shortcuts != 0) {
      MakeDirectory(programs);
      if (FormatWhole(shortcut.link_path, TEXT_CAPACITY, programs, SHORTCUTS[index].file_name)) WriteShortcut(&shortcut);
    }
    if (desktop[0] != '\0' && SHORTCUTS[index].on_desktop && state->desktop_shortcuts != 0) {
      if (FormatWhole(shortcut.link_path, TEXT_CAPACITY, desktop, SHORTCUTS[index].file_name)) WriteShortcut(&shortcut);
    }
  }
  EndShellLinks();
}
