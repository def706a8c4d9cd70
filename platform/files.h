// File-system calls on installer paths. Installer paths are Windows paths with
// backslash separators; on POSIX they are mapped at this boundary (backslashes
// become slashes, and a drive letter with a registered root is replaced by it),
// so the logic above is the same on both sides.
#pragma once

#include <cstdint>
#include <cstdio>

// Mode bits as the Windows C runtime's _stat reports them.
constexpr uint32_t STAT_DIRECTORY = 0x4000;
constexpr uint32_t STAT_REGULAR = 0x8000;
constexpr uint32_t STAT_READ = 0x100;
constexpr uint32_t STAT_WRITE = 0x80;

// fopen on an installer path.
FILE* OpenFile(const char* path, const char* mode);
// _stat: 0 on success with the mode bits above in *mode, -1 when it fails.
int StatPath(const char* path, uint32_t* mode);
// _chmod with read (0x100) and write (0x80) bits: 0 on success, -1 on failure.
// On POSIX a directory made writable also keeps or gains its search permission.
int ChmodPath(const char* path, int mode);
// _mkdir: 0 on success, -1 on failure.
int MakeDirectory(const char* path);
// remove: 0 on success, -1 on failure.
int RemoveFile(const char* path);

#if !defined(_WIN32)
// Maps an installer path to the POSIX path the system calls use.
void MapInstallerPath(const char* path, char* out, int32_t cap);
#endif
