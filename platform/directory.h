// Enumeration of one directory given as a "path\*" pattern, entry by entry, with
// each entry's name and Windows file attributes. Win32 uses FindFirstFileA; POSIX
// uses opendir/readdir with lstat and never follows symbolic links: a link is
// reported as a plain file (with the reparse-point bit), so walks cannot loop and
// deleting one removes the link, not what it points to.
#pragma once

#include <cstdint>

constexpr uint32_t ATTR_READONLY = 0x1;
constexpr uint32_t ATTR_HIDDEN = 0x2;
constexpr uint32_t ATTR_SYSTEM = 0x4;
constexpr uint32_t ATTR_DIRECTORY = 0x10;
constexpr uint32_t ATTR_TEMPORARY = 0x100;
constexpr uint32_t ATTR_REPARSE_POINT = 0x400;
constexpr uint32_t ATTR_OFFLINE = 0x1000;

// The entries every walk of the installer leaves alone.
constexpr uint32_t ATTR_SKIPPED_BY_WALKS = ATTR_HIDDEN | ATTR_SYSTEM | ATTR_TEMPORARY | ATTR_OFFLINE;

constexpr int32_t ENTRY_NAME_CAPACITY = 260;

struct DirectoryEntry {
  char name[ENTRY_NAME_CAPACITY];  // the entry's own name, terminated; "." and ".." included
  uint32_t attributes;             // ATTR_ bits
};

using DirectoryScan = void*;

// Starts enumerating pattern (a directory path followed by "\*" or "/*") and
// fills entry with the first entry. Returns null when the directory cannot be read.
DirectoryScan FindFirstEntry(const char* pattern, DirectoryEntry* entry);
// Fills entry with the next entry; false when there is none left.
bool FindNextEntry(DirectoryScan scan, DirectoryEntry* entry);
// Ends an enumeration; a null scan is ignored.
void CloseDirectoryScan(DirectoryScan scan);

// FindFirstEntry for the folder whose path, separator included, is the first tail
// characters of path: the "*" is written after them only for the call, so path
// reads the same afterwards. path needs room for two bytes after tail.
inline DirectoryScan ScanFolder(char* path, int32_t tail, DirectoryEntry* entry) {
  path[tail] = '*';
  path[tail + 1] = '\0';
  DirectoryScan scan = FindFirstEntry(path, entry);
  path[tail] = '\0';
  return scan;
}

// For tests. Win32 sets the file's attributes (SetFileAttributesA; 0 = normal).
// POSIX has no hidden, system, temporary or offline attributes: the bits are kept
// in a table and added to what the entry reports; 0 removes them. Dot-files are
// never hidden on POSIX. ClearTestAttributes empties the table (nothing on Win32).
void SetTestAttributes(const char* installer_path, uint32_t attributes);
void ClearTestAttributes();
