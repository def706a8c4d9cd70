// The installer's extraction callbacks. Each takes the record's lock for its whole
// body, file-system work included, so the pages never see a half-built entry name
// or report. Paths are built with backslashes and go through platform/files.h.
#include "workers/extraction_callbacks.h"

#include <cctype>
#include <cstring>

#include "platform/files.h"
#include "platform/refresh.h"

namespace {
constexpr char OPTIONAL_PREFIX[] = "_optional\\";
constexpr int32_t OPTIONAL_PREFIX_LENGTH = 10;
constexpr char REPORT_HEADER[] = "Errors have occurred: \n";
// Not in the original installer: names that would leave the game directory, and
// targets cut by the path buffer (a cut path names a different file).
constexpr char MSG_UNSAFE_NAME[] = "Unsafe file name in archive.";
constexpr char MSG_PATH_TOO_LONG[] = "File name too long.";

bool IsOptional(const char* name) {
  for (int32_t i = 0; i < OPTIONAL_PREFIX_LENGTH; ++i) {
    if (name[i] == '\0') return false;
    if (std::tolower(static_cast<unsigned char>(name[i])) != OPTIONAL_PREFIX[i]) return false;
  }
  return true;
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Step 7 of the target preparation: the nearest existing ancestor must be a usable
// directory. ancestor_end receives the index of the backslash that ends it, or -1.
bool PrepareAncestor(InstallerState* state, char* work, int32_t length, int32_t* ancestor_end) {
  *ancestor_end = -1;
  for (int32_t i = length - 1; i >= 0; --i) {
    if (work[i] != '\\') continue;
    work[i] = '\0';
    uint32_t mode = 0;
    const bool exists = StatPath(work, &mode) == 0;
    if (exists) {
      bool ok = true;
      if ((mode & STAT_DIRECTORY) == 0) {
        AddError(state, work, "Not a directory.");
        ok = false;
      } else if ((mode & STAT_READ) == 0 || (mode & STAT_WRITE) == 0) {
        if (ChmodPath(work, STAT_READ | STAT_WRITE) != 0) {
          AddError(state, work, "Insufficient permissions.");
          ok = false;
        }
      }
      work[i] = '\\';
      *ancestor_end = i;
      return ok;
    }
    work[i] = '\\';
  }
  return true;
}

// Step 8: creates every missing directory after the ancestor; the last component,
// the file name, is left alone.
bool CreateMissingDirectories(InstallerState* state, char* work, int32_t length, int32_t ancestor_end) {
  for (int32_t i = ancestor_end + 1; i < length; ++i) {
    if (work[i] != '\\') continue;
    work[i] = '\0';
    bool ok = true;
    if (MakeDirectory(work) != 0) {
      AddError(state, work, "Unable to create directory.");
      ok = false;
    } else if (ChmodPath(work, STAT_READ | STAT_WRITE) != 0) {
      AddError(state, work, "Insufficient Permissions");
      ok = false;
    }
    work[i] = '\\';
    if (!ok) return false;
  }
  return true;
}
}  // namespace

// ---- error report ----------------------------------------------------------------------

void AddError(InstallerState* state, const char* name, const char* message) {
  if (state->error_text[0] == '\0') {
    CopyString(state->error_text, ERROR_CAPACITY, REPORT_HEADER);
  } else {
    AppendString(state->error_text, ERROR_CAPACITY, "\n");
  }
  if (name != nullptr) {
    AppendString(state->error_text, ERROR_CAPACITY, name);
    AppendString(state->error_text, ERROR_CAPACITY, ": ");
  }
  AppendString(state->error_text, ERROR_CAPACITY, message != nullptr ? message : "");
}

// ---- path safety -------------------------------------------------------------------------

bool IsSafeEntryName(const char* name) {
  if (IsOptional(name)) name += OPTIONAL_PREFIX_LENGTH;
  if (IsSeparator(name[0])) return false;
  // A colon names a drive ("C:x" is relative to that drive's current directory) or
  // an alternate data stream; neither belongs in an entry name.
  if (std::strchr(name, ':') != nullptr) return false;
  const char* component = name;
  for (const char* p = name;; ++p) {
    if (*p == '\0' || IsSeparator(*p)) {
      if (p - component == 2 && component[0] == '.' && component[1] == '.') return false;
      if (*p == '\0') return true;
      component = p + 1;
    }
  }
}

// ---- callbacks ----------------------------------------------------------------------------

namespace installer {

int32_t ProgressCallback(void* argument, int32_t reserved, int32_t total_read, int32_t entry_read,
                         int32_t total_written, int32_t entry_written) {
  (void)reserved;
  (void)entry_read;
  (void)total_written;
  (void)entry_written;
  auto* state = static_cast<InstallerState*>(argument);
  LockState(state);
  state->archive_bytes_read = total_read;
  PostRefresh(state->page_window, total_read);
  UnlockState(state);
  return state->abort_requested != 0 ? -1 : 0;
}

int32_t EntryCallback(void* argument, const char* entry_name, char* out_path, int32_t out_cap, int32_t packed_size,
                      int32_t unpacked_size, const char* message) {
  (void)packed_size;
  (void)unpacked_size;
  auto* state = static_cast<InstallerState*>(argument);
  LockState(state);
  if (message != nullptr) AddError(state, entry_name, message);
  int32_t result = 0;
  if (state->abort_requested != 0) {
    result = -1;
  } else if (out_path == nullptr || out_cap <= 0 || entry_name == nullptr) {
    result = 0;
  } else if (!IsSafeEntryName(entry_name)) {
    AddError(state, entry_name, MSG_UNSAFE_NAME);
    state->current_entry[0] = '\0';
    out_path[0] = '\0';
    result = 1;
  } else {
    const bool optional = IsOptional(entry_name);
    const char* relative = optional ? entry_name + OPTIONAL_PREFIX_LENGTH : entry_name;
    int32_t used = CopyString(out_path, out_cap, state->game_dir);
    used += CopyString(out_path + used, out_cap - used, "\\");
    used += CopyString(out_path + used, out_cap - used, relative);
    uint32_t mode = 0;
    char work[TEXT_CAPACITY];
    // CopyString returns the capacity left only after a cut, so a full buffer means
    // the target did not fit; so does one longer than the directory walk's buffer.
    if (used >= out_cap || CopyString(work, TEXT_CAPACITY, out_path) >= TEXT_CAPACITY) {
      AddError(state, entry_name, MSG_PATH_TOO_LONG);
      state->current_entry[0] = '\0';
      out_path[0] = '\0';
      result = 1;
    } else if (optional && StatPath(out_path, &mode) == 0) {
      state->current_entry[0] = '\0';
      result = 1;
    } else {
      // A failed delete shows up as the engine's failure to open the file.
      if (!optional && StatPath(out_path, &mode) == 0) RemoveFile(out_path);
      const auto length = static_cast<int32_t>(std::strlen(work));
      int32_t ancestor_end = -1;
      const bool ok = PrepareAncestor(state, work, length, &ancestor_end) &&
                      CreateMissingDirectories(state, work, length, ancestor_end);
      if (ok) {
        CopyString(state->current_entry, TEXT_CAPACITY, entry_name);
        result = 0;
      } else {
        state->current_entry[0] = '\0';
        result = 1;
      }
    }
  }
  UnlockState(state);
  return result;
}

}  // namespace installer
