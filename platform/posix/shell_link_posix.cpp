// POSIX shell links: the .lnk layout written and read directly, through the
// installer-path mapping of platform/files.h. Files are read up to a fixed bound;
// anything longer is not a link this installer wrote or needs to read.
#include <cstring>
#include <vector>

#include "platform/files.h"
#include "platform/shell_link.h"
#include "platform/shell_link_format.h"

namespace {
constexpr size_t MAX_LINK_FILE = 1 << 20;
}  // namespace

void BeginShellLinks() {}
void EndShellLinks() {}

int32_t LoadShellLink(const char* link_path, ShellLinkText* text) {
  std::memset(text, 0, sizeof *text);
  FILE* file = OpenFile(link_path, "rb");
  if (file == nullptr) return 0;
  std::vector<uint8_t> bytes;
  uint8_t chunk[4096];
  size_t got;
  while (bytes.size() <= MAX_LINK_FILE && (got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
  std::fclose(file);
  if (bytes.size() > MAX_LINK_FILE) return 0;
  if (!shell_link_format::DecodeShellLink(bytes.data(), bytes.size(), text)) {
    std::memset(text, 0, sizeof *text);
    return 0;
  }
  return 1;
}

int32_t SaveShellLink(const char* link_path, const ShellLinkText* text) {
  const std::vector<uint8_t> bytes = shell_link_format::EncodeShellLink(*text);
  FILE* file = OpenFile(link_path, "wb");
  if (file == nullptr) return 0;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  const bool closed = std::fclose(file) == 0;
  return written && closed ? 1 : 0;
}
