// The installer's one shared record, its recursive lock and the bounded string
// operations every part of the installer uses on the record's fixed buffers,
// paths walked in place included.
// The record is plain data so a zero-filled instance is a valid starting state.
#pragma once

#include <cstdint>

#include "platform/handles.h"
#include "platform/lock.h"

// Page ids double as the resource ids of the dialog templates.
enum PageId : int32_t {
  PAGE_WELCOME = 101,
  PAGE_PROGRESS = 102,
  PAGE_FINISH = 103,
  PAGE_LICENSE = 104,
};

enum InstallPhase : int32_t {
  PHASE_EXTRACT = 0,
  PHASE_SHORTCUTS = 1,
  PHASE_ONLINE_CHECK = 2,
  PHASE_CLEANUP = 3,
  PHASE_DONE = 4,
};

enum UpdateStatus : int32_t {
  UPDATE_UNCHECKED = 0,
  UPDATE_CURRENT = 1,
  UPDATE_REQUIRED = 2,
};

// WM_USER + 1: workers ask the current page to redraw itself from the record.
constexpr uint32_t MSG_REFRESH = 1025;

constexpr int32_t TEXT_CAPACITY = 1024;
constexpr int32_t ERROR_CAPACITY = 4096;

struct InstallerState {
  int32_t current_page;                   // id of the page on screen; 0 before the first
  WindowHandle page_window;               // dialog of the current page; null when none
  ModuleHandle instance;                  // module whose resources hold the templates
  char game_dir[TEXT_CAPACITY];           // install target; empty = none chosen yet
  char scratch_text[TEXT_CAPACITY];       // working text, one user at a time
  char shown_status[TEXT_CAPACITY];       // text last put into the status line
  char error_text[ERROR_CAPACITY];        // accumulated error report; empty = no error
  char exe_path[TEXT_CAPACITY];           // the installer's own file
  int32_t archive_offset;                 // file offset of the archive section's data
  int32_t archive_size;                   // size of that data; scales the progress bars
  int32_t archive_ok;                     // 1 when the integrity sum matched
  int32_t integrity_done;                 // 1 once the integrity check has ended
  int32_t search_done;                    // 1 once the directory search has ended
  int32_t phase;                          // an InstallPhase
  int32_t abort_requested;                // 1 once Abort was pressed
  char current_entry[TEXT_CAPACITY];      // entry being extracted; empty when none
  int32_t archive_bytes_read;             // engine's read count, as last reported
  int32_t update_status;                  // check-online option, then an UpdateStatus
  int32_t desktop_shortcuts;              // option: shortcuts on the desktop
  int32_t menu_shortcuts;                 // option: shortcuts in the start menu
  ThreadHandle search_thread;             // directory search thread; null if not started
  ThreadHandle worker_thread;             // integrity thread, later the install worker
  RecursiveLock lock;                     // guards every field above
};

// Take and release the record's lock; both do nothing for a null record.
void LockState(InstallerState* state);
void UnlockState(InstallerState* state);

// Copies src into dst[cap]; returns its length, or cap when it had to be cut.
int32_t CopyString(char* dst, int32_t cap, const char* src);
// Appends src to the text in dst[cap], cutting it to fit.
void AppendString(char* dst, int32_t cap, const char* src);
// printf into dst[cap]; returns the full length when it is at most cap, else -1.
int32_t FormatString(char* dst, int32_t cap, const char* fmt, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 3, 4)))
#endif
    ;

// ---- paths in TEXT_CAPACITY buffers ----

// Compares two names with ASCII letter case ignored, as Windows compares file names.
bool SameIgnoringCase(const char* a, const char* b);
// Ends the directory path[TEXT_CAPACITY] with "\" so entry names can follow, and
// returns its length; 0 when there is no room left for the separator and a "*"
// after it (a cut pattern would enumerate some other folder).
int32_t EndWithSeparator(char* path);
// Puts name after the first tail characters of path[TEXT_CAPACITY]; false, with
// path untouched, when the name does not fit whole (a cut name is another path).
bool PutEntryName(char* path, int32_t tail, const char* name);
