// Game directory discovery. The search walks one path buffer in place, depth
// first, and reads game_dir and integrity_done without the lock: both only ever
// change from empty/0 to set, so a stale read just delays a stop or the start.
#include "workers/game_directory.h"

#include <cctype>

#include "platform/directory.h"
#include "platform/drives.h"
#include "platform/files.h"
#include "platform/refresh.h"
#include "platform/registry.h"
#include "platform/thread.h"

namespace {
// Directory names the search never enters (letter case ignored).
constexpr const char* SKIPPED_DIRECTORIES[] = {"windows", "winnt", "temp", "tmp"};

bool IsSkippedDirectoryName(const char* name) {
  if (name[0] == '.') return true;
  for (const char* skipped : SKIPPED_DIRECTORIES) {
    if (SameIgnoringCase(name, skipped)) return true;
  }
  return false;
}

// Relaxed atomic reads of fields another thread sets under the lock; the search
// only needs to see the change eventually.
char FirstCharacter(const char* text) { return __atomic_load_n(text, __ATOMIC_RELAXED); }
int32_t ReadFlag(const int32_t* flag) { return __atomic_load_n(flag, __ATOMIC_RELAXED); }
}  // namespace

// ---- registry step ----

void ReadRegisteredGameDir(InstallerState* state) {
  RegistryKey key = OpenMachineKey(GAME_REGISTRY_KEY);
  if (key == nullptr) return;
  QueryKeyString(key, GAME_REGISTRY_VALUE, state->game_dir, TEXT_CAPACITY);
  CloseMachineKey(key);
}

bool IsGameDirectory(InstallerState* state) {
  char* probe = state->scratch_text;
  int32_t used = CopyString(probe, TEXT_CAPACITY, state->game_dir);
  used += CopyString(probe + used, TEXT_CAPACITY - used, "/");
  used += CopyString(probe + used, TEXT_CAPACITY - used, GAME_EXECUTABLE);
  // A cut probe names some other file; a directory that long cannot hold the game.
  if (used >= TEXT_CAPACITY) return false;
  uint32_t mode = 0;
  return StatPath(probe, &mode) == 0 && (mode & STAT_REGULAR) != 0;
}

// ---- drive search ----

int32_t SearchDirectory(InstallerState* state, char* path) {
  if (FirstCharacter(state->game_dir) != '\0') return 0;
  const int32_t tail = EndWithSeparator(path);
  if (tail == 0) return 0;
  DirectoryEntry entry;
  DirectoryScan scan = ScanFolder(path, tail, &entry);
  if (scan == nullptr) return 0;
  do {
    if (entry.attributes & ATTR_SKIPPED_BY_WALKS) continue;
    if (entry.attributes & ATTR_DIRECTORY) {
      if (IsSkippedDirectoryName(entry.name) || !PutEntryName(path, tail, entry.name)) continue;
      if (SearchDirectory(state, path) == 1) {
        CloseDirectoryScan(scan);
        return 1;
      }
      path[tail] = '\0';
    } else if (SameIgnoringCase(entry.name, GAME_EXECUTABLE)) {
      path[tail - 1] = '\0';
      CloseDirectoryScan(scan);
      return 1;
    }
  } while (FindNextEntry(scan, &entry));
  CloseDirectoryScan(scan);
  return 0;
}

uint32_t SearchThread(void* argument) {
  InstallerState* state = static_cast<InstallerState*>(argument);
  const char own_root[3] = {static_cast<char>(std::toupper(static_cast<unsigned char>(state->exe_path[0]))), ':',
                            '\0'};
  if (GetDriveKind(own_root) == DRIVE_KIND_FIXED) {
    while (ReadFlag(&state->integrity_done) == 0) SleepMilliseconds(SEARCH_WAIT_MS);
  }

  char result[TEXT_CAPACITY] = "";
  for (char letter = 'C'; letter <= 'Y'; ++letter) {
    if (letter == own_root[0]) continue;
    const char root[3] = {letter, ':', '\0'};
    if (GetDriveKind(root) != DRIVE_KIND_FIXED) continue;
    CopyString(result, TEXT_CAPACITY, root);
    if (SearchDirectory(state, result) == 1) break;
    result[0] = '\0';
  }

  LockState(state);
  state->search_done = 1;
  if (state->game_dir[0] == '\0') CopyString(state->game_dir, TEXT_CAPACITY, result);
  PostRefresh(state->page_window, 0);
  UnlockState(state);
  return 0;
}
