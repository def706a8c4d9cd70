// POSIX side of the file-system calls and the drive table: installer paths are
// mapped to POSIX paths here and nowhere else.
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/drives.h"
#include "platform/files.h"

namespace {
// Letters A to Z use indexes 0 to 25 in both arrays; a letter whose root is empty is not mapped,
// so its paths keep the "X:" prefix and only have their backslashes turned into slashes.
struct DriveTable {
  std::mutex mutex;       // guards the two arrays
  std::string roots[26];  // POSIX directory of each letter; empty = none
  DriveKind kinds[26]{};  // kind of each letter
};

DriveTable& Drives() {
  static DriveTable table;
  return table;
}

// Case-insensitive: both 'c' and 'C' give 2, and any character outside A to Z gives -1.
int LetterIndex(char letter) {
  const int upper = std::toupper(static_cast<unsigned char>(letter));
  return upper >= 'A' && upper <= 'Z' ? upper - 'A' : -1;
}

// With C mapped to "/srv/c/", "C:\Windows\x" drops "C:" and the backslash after it, giving
// "/srv/c/Windows/x"; with root "/srv/c" the separator stays, giving the same result. The table
// lock is held only while the root is copied.
std::string Mapped(const char* path) {
  std::string out;
  const int index = path[0] != '\0' && path[1] == ':' ? LetterIndex(path[0]) : -1;
  if (index >= 0) {
    DriveTable& table = Drives();
    std::lock_guard<std::mutex> guard(table.mutex);
    if (!table.roots[index].empty()) {
      out = table.roots[index];
      path += 2;
      // "C:" alone names the drive's root directory.
      if (*path == '\0') return out;
      // A leading separator is skipped only when the root already ends in '/', so the two never
      // form "//".
      if (!out.empty() && out.back() == '/' && (*path == '\\' || *path == '/')) ++path;
    }
  }
  for (; *path != '\0'; ++path) out.push_back(*path == '\\' ? '/' : *path);
  return out;
}
}  // namespace

// The copy is cut to cap - 1 bytes and always terminated. For example, with cap 4, "/srv/c"
// becomes "/sr". A cap of zero or less writes nothing.
void MapInstallerPath(const char* path, char* out, int32_t cap) {
  if (cap <= 0) return;
  const std::string mapped = Mapped(path);
  const size_t n = mapped.size() < static_cast<size_t>(cap - 1) ? mapped.size() : static_cast<size_t>(cap - 1);
  std::memcpy(out, mapped.data(), n);
  out[n] = '\0';
}

FILE* OpenFile(const char* path, const char* mode) { return std::fopen(Mapped(path).c_str(), mode); }

// This follows symbolic links, since it uses stat and not lstat, and reports only the owner's read
// and write bits. An empty path fails before any system call, and on failure *mode is left
// unchanged.
int StatPath(const char* path, uint32_t* mode) {
  struct stat info;
  if (path[0] == '\0' || ::stat(Mapped(path).c_str(), &info) != 0) return -1;
  uint32_t bits = 0;
  if (S_ISDIR(info.st_mode)) bits |= STAT_DIRECTORY;
  if (S_ISREG(info.st_mode)) bits |= STAT_REGULAR;
  if (info.st_mode & S_IRUSR) bits |= STAT_READ;
  if (info.st_mode & S_IWUSR) bits |= STAT_WRITE;
  *mode = bits;
  return 0;
}

int ChmodPath(const char* path, int mode) {
  const std::string mapped = Mapped(path);
  struct stat info;
  if (::stat(mapped.c_str(), &info) != 0) return -1;
  // Only the owner's read and write bits are replaced; group, other and special bits are kept. For
  // example, 0755 with STAT_READ alone becomes 0155 | 0400 = 0555.
  mode_t bits = info.st_mode & 07777 & ~static_cast<mode_t>(S_IRUSR | S_IWUSR);
  if (mode & STAT_READ) bits |= S_IRUSR;
  if (mode & STAT_WRITE) bits |= S_IWUSR;
  // Without its search bit a directory cannot hold new files: keep it usable.
  if (S_ISDIR(info.st_mode)) bits |= S_IXUSR;
  return ::chmod(mapped.c_str(), bits) == 0 ? 0 : -1;
}

// The 0777 mode is still reduced by the process umask.
int MakeDirectory(const char* path) { return ::mkdir(Mapped(path).c_str(), 0777) == 0 ? 0 : -1; }

int RemoveFile(const char* path) { return std::remove(Mapped(path).c_str()) == 0 ? 0 : -1; }

// Only the first character of root is read, so "c", "C:" and "C:\" all give the same answer.
DriveKind GetDriveKind(const char* root) {
  const int index = root[0] != '\0' ? LetterIndex(root[0]) : -1;
  if (index < 0) return DRIVE_KIND_NONE;
  DriveTable& table = Drives();
  std::lock_guard<std::mutex> guard(table.mutex);
  return table.kinds[index];
}

// A kind of DRIVE_KIND_NONE or a null root clears the root, so the letter stops being mapped while
// its kind is still stored. A letter outside A to Z is ignored.
void SetDriveRoot(char letter, const char* posix_root, DriveKind kind) {
  const int index = LetterIndex(letter);
  if (index < 0) return;
  DriveTable& table = Drives();
  std::lock_guard<std::mutex> guard(table.mutex);
  table.kinds[index] = kind;
  table.roots[index] = kind == DRIVE_KIND_NONE || posix_root == nullptr ? "" : posix_root;
}

void ClearDriveRoots() {
  DriveTable& table = Drives();
  std::lock_guard<std::mutex> guard(table.mutex);
  for (int i = 0; i < 26; ++i) {
    table.roots[i].clear();
    table.kinds[i] = DRIVE_KIND_NONE;
  }
}
