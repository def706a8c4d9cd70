// Drive letters and their types. Win32 asks GetDriveTypeA. POSIX keeps a table of
// letters mapped to directories, which the headless install and the tests fill.
#pragma once

#include <cstdint>

enum DriveKind : int32_t {
  DRIVE_KIND_NONE = 0,   // no such drive
  DRIVE_KIND_FIXED = 1,  // a fixed disk: the only kind the game search walks
  DRIVE_KIND_OTHER = 2,  // removable, CD-ROM, network or RAM drive
};

// root is a drive letter and a colon, for example "C:".
DriveKind GetDriveKind(const char* root);

#if !defined(_WIN32)
// Makes letter (A..Z, either case) a drive whose root is the POSIX directory
// posix_root, of the given kind; DRIVE_KIND_NONE removes it.
void SetDriveRoot(char letter, const char* posix_root, DriveKind kind);
// Removes every drive letter.
void ClearDriveRoots();
#endif
