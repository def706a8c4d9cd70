// Directory enumeration with FindFirstFileA / FindNextFileA / FindClose.
#include <windows.h>

#include <cstring>

#include "platform/directory.h"

namespace {
void Describe(const WIN32_FIND_DATAA& found, DirectoryEntry* entry) {
  // strncpy leaves no terminator when the name is too long, so the name is cut to
  // ENTRY_NAME_CAPACITY - 1 characters and ended by hand.
  std::strncpy(entry->name, found.cFileName, ENTRY_NAME_CAPACITY - 1);
  entry->name[ENTRY_NAME_CAPACITY - 1] = '\0';
  // The attribute bits are the system's own, passed on unchanged.
  entry->attributes = found.dwFileAttributes;
}
}  // namespace

// The find handle itself serves as the scan, and the first match is filled in at once.
DirectoryScan FindFirstEntry(const char* pattern, DirectoryEntry* entry) {
  WIN32_FIND_DATAA found;
  HANDLE handle = FindFirstFileA(pattern, &found);
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  Describe(found, entry);
  return handle;
}

bool FindNextEntry(DirectoryScan scan, DirectoryEntry* entry) {
  if (scan == nullptr) return false;
  WIN32_FIND_DATAA found;
  if (!FindNextFileA(static_cast<HANDLE>(scan), &found)) return false;
  Describe(found, entry);
  return true;
}

void CloseDirectoryScan(DirectoryScan scan) {
  if (scan != nullptr) FindClose(static_cast<HANDLE>(scan));
}

void SetTestAttributes(const char* installer_path, uint32_t attributes) {
  // 0 is sent as FILE_ATTRIBUTE_NORMAL, which clears the read-only, hidden and system bits.
  SetFileAttributesA(installer_path, attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes);
}

// The attributes set here are the file's own, so there is nothing to forget.
void ClearTestAttributes() {}
