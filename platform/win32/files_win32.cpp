// The C runtime's file calls and GetDriveTypeA, on paths as the installer builds them.
#include <direct.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include "platform/drives.h"
#include "platform/files.h"

FILE* OpenFile(const char* path, const char* mode) { return std::fopen(path, mode); }

int StatPath(const char* path, uint32_t* mode) {
  struct _stat info;
  // On failure -1 is returned and *mode is left untouched.
  if (_stat(path, &info) != 0) return -1;
  *mode = static_cast<uint32_t>(info.st_mode);
  return 0;
}

int ChmodPath(const char* path, int mode) { return _chmod(path, mode) == 0 ? 0 : -1; }

int MakeDirectory(const char* path) { return _mkdir(path) == 0 ? 0 : -1; }

int RemoveFile(const char* path) { return std::remove(path) == 0 ? 0 : -1; }

DriveKind GetDriveKind(const char* root) {
  // Only the first character of root is used: "D:\Games" is probed as "D:\"; root must not be
  // empty.
  const char probe[4] = {root[0], ':', '\\', '\0'};
  switch (GetDriveTypeA(probe)) {
    case DRIVE_FIXED: return DRIVE_KIND_FIXED;
    case DRIVE_NO_ROOT_DIR:
    // Only fixed disks and drives that do not exist get their own kind; any other drive type is
    // DRIVE_KIND_OTHER.
    case DRIVE_UNKNOWN: return DRIVE_KIND_NONE;
    default: return DRIVE_KIND_OTHER;
  }
}
