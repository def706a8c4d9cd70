// The install sequence on its own thread: extraction, shortcuts, the optional
// online check and the clean-up of "_install", each phase published in the record
// with a MSG_REFRESH. The four long calls go through a table so that tests can
// watch the sequence; the thread entry uses the real ones.
#pragma once

#include <cstdint>
#include <cstdio>

#include "frontend/state.h"

constexpr const char* OPEN_ARCHIVE_FAILED = "Unable to open application/access archive.";
constexpr const char* CLEANUP_DIRECTORY_FORMAT = "%s/_install";

// The worker's calls out, each made without holding the lock.
struct InstallSteps {
  void (*extract)(FILE* stream, InstallerState* state);  // takes and closes the stream
  void (*create_shortcuts)(InstallerState* state);       // phase 1
  void (*check_for_updates)(InstallerState* state);      // phase 2, sets update_status
  void (*delete_files)(char* path);                      // phase 3, path of TEXT_CAPACITY
};

// The real calls: ExtractArchive with the installer's callbacks, CreateShortcuts,
// CheckForUpdates and DeleteFilesInTree.
const InstallSteps& DefaultInstallSteps();

// Thread entry (argument: the record). Returns 0.
uint32_t InstallWorker(void* argument);
// The same sequence with the given calls.
void RunInstall(InstallerState* state, const InstallSteps& steps);

// Deletes every file below the directory in path (a TEXT_CAPACITY buffer that is
// extended and cut back in place). Directories stay, and so do entries that are
// hidden, system, temporary or offline and files that cannot be removed.
void DeleteFilesInTree(char* path);
