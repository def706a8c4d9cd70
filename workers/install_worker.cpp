// The install worker. It holds the lock for its own steps and releases it around
// each long call; error_text is looked at once, after the extraction, so a failed
// shortcut does not stop the online check or the clean-up.
#include "workers/install_worker.h"

#include <cstring>

#include "archive/archive.h"
#include "desktop/shortcuts.h"
#include "online/update_check.h"
#include "platform/directory.h"
#include "platform/files.h"
#include "platform/refresh.h"
#include "workers/extraction_callbacks.h"

namespace {
void ExtractWithInstallerCallbacks(FILE* stream, InstallerState* state) {
  ExtractArchive(stream, installer::ProgressCallback, installer::EntryCallback, state);
}

// Sets phase and tells the page, with the lock held by the caller.
void EnterPhase(InstallerState* state, int32_t phase) {
  state->phase = phase;
  PostRefresh(state->page_window, 0);
}
}  // namespace

const InstallSteps& DefaultInstallSteps() {
  static const InstallSteps steps{ExtractWithInstallerCallbacks, CreateShortcuts, CheckForUpdates, DeleteFilesInTree};
  return steps;
}

// ---- sequence ----

void RunInstall(InstallerState* state, const InstallSteps& steps) {
  LockState(state);
  state->phase = PHASE_EXTRACT;
  FILE* stream = OpenFile(state->exe_path, "rb");
  if (stream == nullptr || std::fseek(stream, state->archive_offset, SEEK_SET) != 0) {
    if (stream != nullptr) std::fclose(stream);
    CopyString(state->error_text, ERROR_CAPACITY, OPEN_ARCHIVE_FAILED);
  } else {
    UnlockState(state);
    steps.extract(stream, state);
    LockState(state);
  }

  if (state->error_text[0] == '\0') {
    EnterPhase(state, PHASE_SHORTCUTS);
    UnlockState(state);
    steps.create_shortcuts(state);
    LockState(state);

    if (state->update_status != 0) {
      EnterPhase(state, PHASE_ONLINE_CHECK);
      UnlockState(state);
      steps.check_for_updates(state);
      LockState(state);
    }

    EnterPhase(state, PHASE_CLEANUP);
    char cleanup[TEXT_CAPACITY];
    const int32_t length = FormatString(cleanup, TEXT_CAPACITY, CLEANUP_DIRECTORY_FORMAT, state->game_dir);
    UnlockState(state);
    // A cut name is some other directory, whose files must not be deleted.
    if (length >= 0 && length < TEXT_CAPACITY) steps.delete_files(cleanup);
    LockState(state);
  }

  EnterPhase(state, PHASE_DONE);
  UnlockState(state);
}

uint32_t InstallWorker(void* argument) {
  RunInstall(static_cast<InstallerState*>(argument), DefaultInstallSteps());
  return 0;
}

// ---- clean-up ----

void DeleteFilesInTree(char* path) {
  const int32_t tail = EndWithSeparator(path);
  if (tail == 0) return;
  ChmodPath(path, STAT_READ | STAT_WRITE);
  DirectoryEntry entry;
  DirectoryScan scan = ScanFolder(path, tail, &entry);
  if (scan == nullptr) return;
  do {
    if (entry.attributes & ATTR_SKIPPED_BY_WALKS) continue;
    if (std::strcmp(entry.name, ".") == 0 || std::strcmp(entry.name, "..") == 0) continue;
    // A name cut to fit would be another file: leave the entry alone instead.
    if (!PutEntryName(path, tail, entry.name)) continue;
    if (entry.attributes & ATTR_DIRECTORY) {
      // A junction leads out of the tree; what lies behind it is not ours to delete.
      if ((entry.attributes & ATTR_REPARSE_POINT) == 0) DeleteFilesInTree(path);
    } else {
      RemoveFile(path);
    }
    path[tail] = '\0';
  } while (FindNextEntry(scan, &entry));
  CloseDirectoryScan(scan);
}
