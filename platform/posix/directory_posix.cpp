// POSIX directory enumeration: opendir/readdir, with lstat for each entry so that
// symbolic links are reported as plain files and never entered. Attributes Windows
// keeps but POSIX lacks come from a table that tests fill.
#include <dirent.h>
#include <sys/stat.h>

#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "platform/directory.h"
#include "platform/files.h"

namespace {
struct Scan {
  DIR* dir;             // the open directory stream
  std::string folder;   // POSIX path of the directory, with a trailing slash
};

struct AttributeTable {
  std::mutex mutex;                          // guards bits
  std::map<std::string, uint32_t> bits;      // POSIX path -> extra ATTR_ bits
};

AttributeTable& Attributes() {
  static AttributeTable table;
  return table;
}

std::string MappedPath(const char* installer_path) {
  char mapped[4096];
  MapInstallerPath(installer_path, mapped, sizeof mapped);
  std::string s = mapped;
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

uint32_t ExtraBits(const std::string& posix_path) {
  AttributeTable& table = Attributes();
  std::lock_guard<std::mutex> guard(table.mutex);
  if (table.bits.empty()) return 0;
  auto it = table.bits.find(posix_path);
  return it == table.bits.end() ? 0 : it->second;
}

// Reads entries until one can be described; false at the end of the directory.
bool ReadEntry(Scan* scan, DirectoryEntry* entry) {
  for (;;) {
    dirent* item = ::readdir(scan->dir);
    if (item == nullptr) return false;
    const size_t length = std::strlen(item->d_name);
    // A name that does not fit a Windows entry would be cut into another name.
    if (length >= static_cast<size_t>(ENTRY_NAME_CAPACITY)) continue;
    std::memcpy(entry->name, item->d_name, length + 1);
    const std::string full = scan->folder + item->d_name;
    struct stat info;
    uint32_t attributes = 0;
    if (::lstat(full.c_str(), &info) == 0) {
      if (S_ISDIR(info.st_mode)) attributes |= ATTR_DIRECTORY;
      if (S_ISLNK(info.st_mode)) attributes |= ATTR_REPARSE_POINT;
      if ((info.st_mode & S_IWUSR) == 0) attributes |= ATTR_READONLY;
    }
    const bool dot_entry = std::strcmp(item->d_name, ".") == 0 || std::strcmp(item->d_name, "..") == 0;
    if (!dot_entry) attributes |= ExtraBits(full);
    entry->attributes = attributes;
    return true;
  }
}
}  // namespace

DirectoryScan FindFirstEntry(const char* pattern, DirectoryEntry* entry) {
  std::string folder = pattern != nullptr ? pattern : "";
  if (folder.empty() || folder.back() != '*') return nullptr;
  folder.pop_back();
  std::string mapped = MappedPath(folder.c_str());
  if (mapped.empty()) return nullptr;
  DIR* dir = ::opendir(mapped.c_str());
  if (dir == nullptr) return nullptr;
  Scan* scan = new Scan{dir, mapped == "/" ? mapped : mapped + "/"};
  if (!ReadEntry(scan, entry)) {
    ::closedir(dir);
    delete scan;
    return nullptr;
  }
  return scan;
}

bool FindNextEntry(DirectoryScan scan, DirectoryEntry* entry) {
  return scan != nullptr && ReadEntry(static_cast<Scan*>(scan), entry);
}

void CloseDirectoryScan(DirectoryScan scan) {
  if (scan == nullptr) return;
  Scan* open = static_cast<Scan*>(scan);
  ::closedir(open->dir);
  delete open;
}

void SetTestAttributes(const char* installer_path, uint32_t attributes) {
  const std::string path = MappedPath(installer_path);
  AttributeTable& table = Attributes();
  std::lock_guard<std::mutex> guard(table.mutex);
  if (attributes == 0) {
    table.bits.erase(path);
  } else {
    table.bits[path] = attributes;
  }
}

void ClearTestAttributes() {
  AttributeTable& table = Attributes();
  std::lock_guard<std::mutex> guard(table.mutex);
  table.bits.clear();
}
