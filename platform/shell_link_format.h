// The .lnk binary layout (shell link header, link info, string data), encoded and
// decoded without any system call. The POSIX side stores links with it; tests on
// both sides use it to check that the two sides read each other's files. Kept
// header-only so that no build needs a library the other side lacks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/shell_link.h"

namespace shell_link_format {

constexpr uint32_t HEADER_SIZE = 0x4C;
constexpr uint8_t LINK_CLSID[16] = {0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                    0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};

constexpr uint32_t HAS_TARGET_ID_LIST = 0x1;
constexpr uint32_t HAS_LINK_INFO = 0x2;
constexpr uint32_t HAS_NAME = 0x4;
constexpr uint32_t HAS_RELATIVE_PATH = 0x8;
constexpr uint32_t HAS_WORKING_DIR = 0x10;
constexpr uint32_t HAS_ARGUMENTS = 0x20;
constexpr uint32_t HAS_ICON_LOCATION = 0x40;
constexpr uint32_t IS_UNICODE = 0x80;

constexpr uint32_t VOLUME_ID_AND_LOCAL_BASE_PATH = 0x1;
constexpr uint32_t COMMON_NETWORK_RELATIVE_LINK = 0x2;
constexpr uint32_t LINK_INFO_HEADER_SIZE = 0x1C;
constexpr uint32_t DRIVE_TYPE_FIXED = 3;
constexpr uint32_t SHOW_NORMAL = 1;

// ---- encoding ----

inline void PutU16(std::vector<uint8_t>& out, uint32_t value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}

inline void PutU32(std::vector<uint8_t>& out, uint32_t value) {
  PutU16(out, value & 0xFFFF);
  PutU16(out, value >> 16);
}

inline size_t BoundedLength(const char* text) {
  size_t n = 0;
  while (n < static_cast<size_t>(LINK_TEXT_CAPACITY - 1) && text[n] != '\0') ++n;
  return n;
}

// String data in the ANSI form: a 16-bit count of characters, then the characters.
inline void PutCountedString(std::vector<uint8_t>& out, const char* text) {
  const size_t n = BoundedLength(text);
  PutU16(out, static_cast<uint32_t>(n));
  out.insert(out.end(), text, text + n);
}

// Link info with a volume of a fixed drive and the target as its local base path.
inline void PutLinkInfo(std::vector<uint8_t>& out, const char* target) {
  const size_t path_length = BoundedLength(target);
  const uint32_t volume_size = 0x10 + 1;  // four fields and an empty label
  const uint32_t base_offset = LINK_INFO_HEADER_SIZE + volume_size;
  const uint32_t suffix_offset = base_offset + static_cast<uint32_t>(path_length) + 1;
  const uint32_t total = suffix_offset + 1;
  PutU32(out, total);
  PutU32(out, LINK_INFO_HEADER_SIZE);
  PutU32(out, VOLUME_ID_AND_LOCAL_BASE_PATH);
  PutU32(out, LINK_INFO_HEADER_SIZE);  // volume id offset
  PutU32(out, base_offset);
  PutU32(out, 0);  // no network link
  PutU32(out, suffix_offset);
  PutU32(out, volume_size);
  PutU32(out, DRIVE_TYPE_FIXED);
  PutU32(out, 0);     // serial number unknown
  PutU32(out, 0x10);  // label offset
  out.push_back(0);   // empty label
  out.insert(out.end(), target, target + path_length);
  out.push_back(0);
  out.push_back(0);  // empty common path suffix
}

inline std::vector<uint8_t> EncodeShellLink(const ShellLinkText& text) {
  uint32_t flags = 0;
  if (text.target[0] != '\0') flags |= HAS_LINK_INFO;
  if (text.description[0] != '\0') flags |= HAS_NAME;
  if (text.working_dir[0] != '\0') flags |= HAS_WORKING_DIR;
  if (text.arguments[0] != '\0') flags |= HAS_ARGUMENTS;
  if (text.icon_path[0] != '\0') flags |= HAS_ICON_LOCATION;
  std::vector<uint8_t> out;
  PutU32(out, HEADER_SIZE);
  out.insert(out.end(), LINK_CLSID, LINK_CLSID + 16);
  PutU32(out, flags);
  PutU32(out, 0);                                         // file attributes of the target
  for (int i = 0; i < 6; ++i) PutU32(out, 0);             // creation, access, write times
  PutU32(out, 0);                                         // file size
  PutU32(out, static_cast<uint32_t>(text.icon_index));
  PutU32(out, SHOW_NORMAL);
  PutU16(out, 0);                                         // hot key
  PutU16(out, 0);                                         // reserved
  PutU32(out, 0);
  PutU32(out, 0);
  if (flags & HAS_LINK_INFO) PutLinkInfo(out, text.target);
  if (flags & HAS_NAME) PutCountedString(out, text.description);
  if (flags & HAS_WORKING_DIR) PutCountedString(out, text.working_dir);
  if (flags & HAS_ARGUMENTS) PutCountedString(out, text.arguments);
  if (flags & HAS_ICON_LOCATION) PutCountedString(out, text.icon_path);
  PutU32(out, 0);  // terminal block: no extra data
  return out;
}

// ---- decoding ----

// A bounded view of the file; every read checks its range first.
struct Reader {
  const uint8_t* data;  // the whole file
  size_t size;          // its length in bytes

  bool Has(size_t at, size_t count) const { return at <= size && count <= size - at; }
  uint32_t U16(size_t at) const { return static_cast<uint32_t>(data[at] | (data[at + 1] << 8)); }
  uint32_t U32(size_t at) const { return U16(at) | (U16(at + 2) << 16); }
};

// Appends the zero-terminated ANSI text at data[at, end) to out[cap].
inline void AppendAnsi(const Reader& in, size_t at, size_t end, char* out) {
  size_t used = std::strlen(out);
  for (size_t i = at; i < end && i < in.size && in.data[i] != 0; ++i) {
    if (used + 1 >= static_cast<size_t>(LINK_TEXT_CAPACITY)) break;
    out[used++] = static_cast<char>(in.data[i]);
  }
  out[used] = '\0';
}

// Appends the zero-terminated UTF-16 text at data[at, end) to out[cap]; characters
// outside the 8-bit range become '?', as a conversion to an ANSI page would.
inline void AppendWide(const Reader& in, size_t at, size_t end, char* out) {
  size_t used = std::strlen(out);
  for (size_t i = at; i + 1 < end && in.Has(i, 2); i += 2) {
    const uint32_t unit = in.U16(i);
    if (unit == 0) break;
    if (used + 1 >= static_cast<size_t>(LINK_TEXT_CAPACITY)) break;
    out[used++] = unit < 0x100 ? static_cast<char>(unit) : '?';
  }
  out[used] = '\0';
}

// Reads one counted string at *pos into out and moves *pos past it.
inline bool ReadCountedString(const Reader& in, size_t* pos, bool wide, char* out) {
  if (!in.Has(*pos, 2)) return false;
  const size_t count = in.U16(*pos);
  const size_t bytes = wide ? count * 2 : count;
  if (!in.Has(*pos + 2, bytes)) return false;
  out[0] = '\0';
  const size_t start = *pos + 2;
  size_t used = 0;
  for (size_t i = 0; i < count && used + 1 < static_cast<size_t>(LINK_TEXT_CAPACITY); ++i) {
    const uint32_t unit = wide ? in.U16(start + 2 * i) : in.data[start + i];
    if (unit == 0) break;
    out[used++] = unit < 0x100 ? static_cast<char>(unit) : '?';
  }
  out[used] = '\0';
  *pos = start + bytes;
  return true;
}

// The target named by a link info block that starts at base and is size bytes long.
inline void ReadLinkInfoTarget(const Reader& in, size_t base, size_t size, char* target) {
  const Reader info{in.data + base, size};
  if (size < LINK_INFO_HEADER_SIZE) return;
  const uint32_t header_size = info.U32(4);
  const uint32_t flags = info.U32(8);
  const uint32_t base_path_offset = info.U32(16);
  const uint32_t network_offset = info.U32(20);
  const uint32_t suffix_offset = info.U32(24);
  const bool has_wide = header_size >= 0x24 && info.Has(0, 0x24);
  target[0] = '\0';
  if (flags & VOLUME_ID_AND_LOCAL_BASE_PATH) {
    const uint32_t wide_base = has_wide ? info.U32(0x1C) : 0;
    if (wide_base != 0 && wide_base < size) {
      AppendWide(info, wide_base, size, target);
    } else if (base_path_offset < size) {
      AppendAnsi(info, base_path_offset, size, target);
    }
  } else if ((flags & COMMON_NETWORK_RELATIVE_LINK) && info.Has(network_offset, 12)) {
    const uint32_t net_name_offset = info.U32(network_offset + 8);
    if (info.Has(network_offset, net_name_offset)) AppendAnsi(info, network_offset + net_name_offset, size, target);
    if (target[0] != '\0') AppendAnsi(Reader{reinterpret_cast<const uint8_t*>("\\"), 1}, 0, 1, target);
  }
  const uint32_t wide_suffix = has_wide ? info.U32(0x20) : 0;
  if (wide_suffix != 0 && wide_suffix < size) {
    AppendWide(info, wide_suffix, size, target);
  } else if (suffix_offset < size) {
    AppendAnsi(info, suffix_offset, size, target);
  }
}

// Fills text from a .lnk file's bytes; false when they are not a shell link. Text
// fields that were read stay filled even when a later part is damaged.
inline bool DecodeShellLink(const uint8_t* data, size_t size, ShellLinkText* text) {
  std::memset(text, 0, sizeof *text);
  const Reader in{data, size};
  if (!in.Has(0, HEADER_SIZE) || in.U32(0) != HEADER_SIZE || std::memcmp(data + 4, LINK_CLSID, 16) != 0) {
    return false;
  }
  const uint32_t flags = in.U32(20);
  text->icon_index = static_cast<int32_t>(in.U32(56));
  size_t pos = HEADER_SIZE;
  if (flags & HAS_TARGET_ID_LIST) {
    if (!in.Has(pos, 2)) return false;
    pos += 2 + in.U16(pos);
    if (!in.Has(pos, 0)) return false;
  }
  if (flags & HAS_LINK_INFO) {
    if (!in.Has(pos, 4)) return false;
    const size_t info_size = in.U32(pos);
    if (info_size < 4 || !in.Has(pos, info_size)) return false;
    ReadLinkInfoTarget(in, pos, info_size, text->target);
    pos += info_size;
  }
  const bool wide = (flags & IS_UNICODE) != 0;
  char relative[LINK_TEXT_CAPACITY] = "";
  if ((flags & HAS_NAME) && !ReadCountedString(in, &pos, wide, text->description)) return false;
  if ((flags & HAS_RELATIVE_PATH) && !ReadCountedString(in, &pos, wide, relative)) return false;
  if ((flags & HAS_WORKING_DIR) && !ReadCountedString(in, &pos, wide, text->working_dir)) return false;
  if ((flags & HAS_ARGUMENTS) && !ReadCountedString(in, &pos, wide, text->arguments)) return false;
  if ((flags & HAS_ICON_LOCATION) && !ReadCountedString(in, &pos, wide, text->icon_path)) return false;
  // Without link info the relative path is all that names the target.
  if (text->target[0] == '\0' && relative[0] != '\0') std::memcpy(text->target, relative, sizeof relative);
  return true;
}

}  // namespace shell_link_format
