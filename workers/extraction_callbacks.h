// The installer's side of the extraction engine's contract: where each entry goes
// below the game directory, the rule for optional entries, directory creation,
// the error report and the progress count the progress page shows.
#pragma once

#include <cstdint>

#include "frontend/state.h"

// Appends one item ("name: message", or the message alone) to error_text, opening an
// empty report with its header. The caller holds the record's lock.
void AddError(InstallerState* state, const char* name, const char* message);

// True when an entry name (after any "_optional\" prefix) stays below the directory
// it is joined to: not absolute, not drive-qualified, no ".." component.
bool IsSafeEntryName(const char* name);

// The engine's callback type names are taken by archive/archive.h, so the installer's
// implementations live in their own namespace; pass installer::ProgressCallback and
// installer::EntryCallback to ExtractArchive with the InstallerState as state.
namespace installer {
// Records total_read and posts MSG_REFRESH; -1 once Abort was pressed, else 0.
int32_t ProgressCallback(void* state, int32_t reserved, int32_t total_read, int32_t entry_read,
                         int32_t total_written, int32_t entry_written);
// Offers, error calls and the final call of the engine; see the engine's contract.
int32_t EntryCallback(void* state, const char* entry_name, char* out_path, int32_t out_cap, int32_t packed_size,
                      int32_t unpacked_size, const char* message);
}  // namespace installer
