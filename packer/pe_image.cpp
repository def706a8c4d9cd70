// Executable image reading and the installer builder. The image is handled as one
// byte vector: every field is read and written little-endian through bounds-checked
// helpers, so a damaged stub gives a reason text, never a read past its end.
#include "packer/pe_image.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

// Every field is found in the stub through offsetof, so the struct must have exactly the size of
// its fields added up; any padding a compiler inserted would shift those offsets away from the
// block the stub holds.
static_assert(sizeof(BuildSettings) == 16 + 5 * 4 + 128 + 128 + 256 + 256,
              "the settings block must have the same layout in every build");

namespace {

// ---- little-endian access -----------------------------------------------------

uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
// Assembled byte by byte, so the result is little-endian whatever the host's byte order and needs
// no alignment.
uint32_t Get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Rounds up to a multiple: AlignUp(1000, 512) gives 1024, AlignUp(1024, 512) stays 1024. alignment
// must not be zero; the alignments passed in were checked by ParsePeImage.
uint64_t AlignUp(uint64_t value, uint32_t alignment) { return (value + alignment - 1) / alignment * alignment; }
// v & (v - 1) clears the lowest set bit: 512 & 511 is 0, while 768 & 767 is 512.
bool IsPowerOfTwo(uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

// Offsets inside the optional header (the same for both kinds up to CheckSum).
constexpr uint32_t OPT_SIZE_OF_INITIALIZED_DATA = 8;
constexpr uint32_t OPT_SECTION_ALIGNMENT = 32;
constexpr uint32_t OPT_FILE_ALIGNMENT = 36;
constexpr uint32_t OPT_SIZE_OF_IMAGE = 56;
constexpr uint32_t OPT_SIZE_OF_HEADERS = 60;
constexpr uint32_t OPT_CHECKSUM = 64;
// PE32+ widens several earlier fields to 64 bits, which moves the directory count 16 bytes further
// in.
constexpr uint32_t OPT_DIRECTORY_COUNT_PE32 = 92;
constexpr uint32_t OPT_DIRECTORY_COUNT_PE32_PLUS = 108;
// Index of the certificate (security) entry; each directory entry is 8 bytes and the entries start
// right after the count.
constexpr uint32_t SECURITY_DIRECTORY = 4;

// Offsets of file header fields from the start of the "PE\0\0" signature.
constexpr uint32_t FH_SECTION_COUNT = 6;
// These offsets include the 4-byte signature, so each is 4 more than the field's offset inside the
// 20-byte file header.
constexpr uint32_t FH_SYMBOL_TABLE = 12;
constexpr uint32_t FH_OPTIONAL_SIZE = 20;

// The whole field is zeroed first, so no stub bytes survive past a shorter text and the text
// always ends in a zero byte.
void PutSettingsText(uint8_t* field, size_t capacity, const std::string& text) {
  std::memset(field, 0, capacity);
  std::memcpy(field, text.data(), text.size());  // length checked by ValidateInstallerOptions
}

// The length must be strictly below capacity to leave room for the terminating zero: a 128-byte
// field takes at most 127 characters.
bool CheckText(const std::string& text, size_t capacity, const char* what, std::string* error) {
  if (text.size() >= capacity) {
    *error = std::string(what) + " is longer than " + std::to_string(capacity - 1) + " characters";
    return false;
  }
  return true;
}

// Host names and URLs go into requests and shell calls: no blanks, no controls.
bool CheckToken(const std::string& text, size_t capacity, const char* what, std::string* error) {
  if (!CheckText(text, capacity, what, error)) return false;
  for (unsigned char c : text) {
    // Space, control bytes and DEL are refused; bytes from 0x80 up pass.
    if (c <= 0x20 || c == 0x7F) {
      *error = std::string(what) + " '" + text + "' contains a blank or a control character";
      return false;
    }
  }
  return true;
}

}  // namespace

// ---- reading ------------------------------------------------------------------

bool ParsePeImage(const uint8_t* bytes, size_t size, ImageLayout* layout, std::string* error) {
  *layout = ImageLayout{};
  // 64 bytes are needed because the offset of the PE signature is read from bytes 60 to 63 right
  // after.
  if (size < 64 || bytes[0] != 'M' || bytes[1] != 'Z') {
    *error = "not a Windows executable (no MZ header)";
    return false;
  }
  const uint32_t nt = Get32(bytes + 60);
  // nt + 24 covers the signature and the 20-byte file header; the 64-bit sum keeps a huge nt from
  // wrapping past the size check.
  if (static_cast<uint64_t>(nt) + 24 > size || std::memcmp(bytes + nt, "PE\0\0", 4) != 0) {
    *error = "not a PE image (no PE signature)";
    return false;
  }
  const uint8_t* file_header = bytes + nt;  // the FH_ offsets count from the signature
  layout->nt_offset = nt;
  layout->optional_offset = nt + 24;
  layout->optional_size = Get16(file_header + FH_OPTIONAL_SIZE);
  layout->section_count = Get16(file_header + FH_SECTION_COUNT);
  layout->symbol_table_offset = Get32(file_header + FH_SYMBOL_TABLE);
  // At least 2 bytes are required so the magic below can be read; the table position comes from
  // the declared size, not from a size assumed for the kind.
  if (static_cast<uint64_t>(layout->optional_offset) + layout->optional_size > size || layout->optional_size < 2) {
    *error = "the optional header is cut short";
    return false;
  }
  const uint8_t* opt = bytes + layout->optional_offset;
  const uint16_t magic = Get16(opt);
  if (magic != PE32_MAGIC && magic != PE32_PLUS_MAGIC) {
    *error = "unknown optional header kind";
    return false;
  }
  layout->pe32_plus = magic == PE32_PLUS_MAGIC;
  const uint32_t directory_count_at = layout->pe32_plus ? OPT_DIRECTORY_COUNT_PE32_PLUS : OPT_DIRECTORY_COUNT_PE32;
  // Every fixed field read below lies before the directory count, so this one check bounds them
  // all.
  if (layout->optional_size < directory_count_at + 4) {
    *error = "the optional header is too small";
    return false;
  }
  layout->section_alignment = Get32(opt + OPT_SECTION_ALIGNMENT);
  layout->file_alignment = Get32(opt + OPT_FILE_ALIGNMENT);
  layout->size_of_image = Get32(opt + OPT_SIZE_OF_IMAGE);
  layout->size_of_headers = Get32(opt + OPT_SIZE_OF_HEADERS);
  // These checks also make the AlignUp calls in BuildInstallerImage safe: file alignment is a
  // power of two from 512 to 65536, and section alignment is a power of two not below it.
  if (!IsPowerOfTwo(layout->file_alignment) || layout->file_alignment < 512 || layout->file_alignment > 65536 ||
      !IsPowerOfTwo(layout->section_alignment) || layout->section_alignment < layout->file_alignment) {
    *error = "the image has invalid section or file alignment";
    return false;
  }
  const uint32_t directory_count = Get32(opt + directory_count_at);
  // For PE32 this is 92 + 4 + 32 = 128, for PE32+ 108 + 4 + 32 = 144; the entry holds a file
  // offset then a size, and only a nonzero size counts as a certificate.
  const uint64_t security_at = directory_count_at + 4 + 8ull * SECURITY_DIRECTORY;
  if (directory_count > SECURITY_DIRECTORY && security_at + 8 <= layout->optional_size &&
      Get32(opt + security_at + 4) != 0) {
    layout->certificate_offset = Get32(opt + security_at);
  }
  // From here on section_count is at most PE_MAX_SECTIONS, which bounds the loop below.
  if (layout->section_count > PE_MAX_SECTIONS) {
    *error = "the image has more than 96 sections";
    return false;
  }
  layout->section_table_offset = layout->optional_offset + layout->optional_size;
  const uint64_t table_end =
      static_cast<uint64_t>(layout->section_table_offset) + SECTION_HEADER_BYTES * layout->section_count;
  // The table must lie inside both the file and the declared headers; this also keeps every
  // 40-byte header read in the loop within bytes.
  if (table_end > size || table_end > layout->size_of_headers) {
    *error = "the section table is cut short";
    return false;
  }
  // raw_end grows to the farthest end of any section's raw data; BuildInstallerImage compares the
  // file size against it to detect trailing data.
  layout->raw_end = layout->size_of_headers;
  for (int32_t i = 0; i < layout->section_count; ++i) {
    ImageSection& s = layout->sections[i];
    s.header_offset = layout->section_table_offset + SECTION_HEADER_BYTES * static_cast<uint32_t>(i);
    const uint8_t* h = bytes + s.header_offset;
    // A name of exactly eight characters has no zero of its own, hence the terminator at index 8.
    std::memcpy(s.name, h, 8);
    s.name[8] = 0;
    s.virtual_size = Get32(h + 8);
    s.virtual_address = Get32(h + 12);
    s.raw_size = Get32(h + 16);
    s.raw_offset = Get32(h + 20);
    s.characteristics = Get32(h + 36);
    // Sections without raw data are neither bounds-checked nor counted towards raw_end.
    if (s.raw_size == 0) continue;
    const uint64_t end = static_cast<uint64_t>(s.raw_offset) + s.raw_size;
    if (end > size) {
      *error = "section " + std::to_string(i) + " ('" + s.name + "') runs past the end of the file";
      return false;
    }
    if (end > layout->raw_end) layout->raw_end = static_cast<uint32_t>(end);
  }
  // Checked after the loop, so an image whose headers run past the end is still refused even when
  // all its sections fit.
  if (layout->size_of_headers > size) {
    *error = "the headers run past the end of the file";
    return false;
  }
  return true;
}

// Returns the first section whose name matches exactly, or -1 when there is none.
int32_t ArchiveSectionIndex(const ImageLayout& layout) {
  for (int32_t i = 0; i < layout.section_count; ++i) {
    if (std::strcmp(layout.sections[i].name, ARCHIVE_SECTION_NAME) == 0) return i;
  }
  return -1;
}

// Each byte counts as a signed value and the total wraps modulo 2^32: bytes 0x01 and 0xFF add 1
// and -1, giving 0. Passing sum continues a running total.
uint32_t SignedByteSum(const uint8_t* bytes, size_t size, uint32_t sum) {
  // Sign extension then unsigned wrap-around: the value the installer forms.
  for (size_t i = 0; i < size; ++i) sum += static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(bytes[i])));
  return sum;
}

uint32_t ChecksumFieldOffset(const ImageLayout& layout) { return layout.optional_offset + OPT_CHECKSUM; }

// Sums the image as little-endian 16-bit words with the carry folded back in, leaves out the two
// words of the checksum field, and adds the file size. An odd last byte counts as a low byte.
uint32_t PeChecksum(const uint8_t* bytes, size_t size, uint32_t checksum_offset) {
  uint64_t sum = 0;
  for (size_t i = 0; i < size; i += 2) {
    if (i == checksum_offset || i == checksum_offset + 2) continue;
    uint32_t word = bytes[i];
    if (i + 1 < size) word |= static_cast<uint32_t>(bytes[i + 1]) << 8;
    // Example of the fold: 0xFFFF + 0x0002 = 0x10001, which folds to 0x0001 + 0x1 = 0x0002.
    sum += word;
    sum = (sum & 0xFFFF) + (sum >> 16);  // fold the carry at once: sum stays below 2^17
  }
  // After the loop the sum can still be 0x10000; this last fold brings it into 16 bits.
  sum = (sum & 0xFFFF) + (sum >> 16);
  // For a 1024-byte file whose folded sum is 0x1234, the result is 0x1234 + 0x400 = 0x1634.
  return static_cast<uint32_t>(sum + size);
}

// Scans every byte offset for the marker. Only blocks of the current version that lie inside
// loaded section data count, and exactly one must be found; otherwise error is set and -1
// returned.
int64_t FindSettingsBlock(const uint8_t* bytes, size_t size, const ImageLayout& layout, std::string* error) {
  int64_t found = -1;
  int32_t found_count = 0;
  uint32_t other_version = 0;
  bool outside_sections = false;
  const size_t block = sizeof(BuildSettings);
  for (size_t at = 0; at + block <= size; ++at) {
    // Comparing the first byte before memcmp keeps the scan cheap on the usual mismatch.
    if (bytes[at] != SETTINGS_MARKER[0] || std::memcmp(bytes + at, SETTINGS_MARKER, sizeof SETTINGS_MARKER) != 0)
      continue;
    const uint32_t version = Get32(bytes + at + offsetof(BuildSettings, version));
    if (version != SETTINGS_VERSION) {
      other_version = version;
      continue;
    }
    // The block must be loaded with the image: inside a section's raw data and
    // within the part of it that is mapped.
    bool mapped = false;
    for (int32_t i = 0; i < layout.section_count; ++i) {
      const ImageSection& s = layout.sections[i];
      // Only the loaded part counts: the virtual size when it is nonzero and smaller than the raw
      // size, else the raw size. With raw 0x400 and virtual 0x180, only the first 0x180 bytes
      // qualify.
      const uint64_t loaded = s.virtual_size != 0 && s.virtual_size < s.raw_size ? s.virtual_size : s.raw_size;
      if (at >= s.raw_offset && at + block <= s.raw_offset + loaded) mapped = true;
    }
    if (!mapped) {
      outside_sections = true;
      continue;
    }
    found = static_cast<int64_t>(at);
    ++found_count;
  }
  if (found_count == 1) return found;
  // When several causes apply, the message names the first in this order: duplicates, a block
  // outside the sections, another version, no marker at all.
  if (found_count > 1) {
    *error = "holds more than one settings block";
  } else if (outside_sections) {
    *error = "has its settings block outside the loaded sections";
  } else if (other_version != 0) {
    *error = "has a settings block of version " + std::to_string(other_version) + "; this zelnar-pack writes version " +
             std::to_string(SETTINGS_VERSION);
  } else {
    *error = "has no settings block (marker ZELNAR-SETTINGS not found): is it the installer stub?";
  }
  return -1;
}

// offset must come from FindSettingsBlock, which ensures the whole block lies within bytes; fields
// are decoded little-endian at their offsetof positions.
void ReadSettingsBlock(const uint8_t* bytes, size_t offset, BuildSettings* settings) {
  const uint8_t* p = bytes + offset;
  std::memcpy(settings->marker, p, sizeof settings->marker);
  settings->version = Get32(p + offsetof(BuildSettings, version));
  settings->expected_archive_sum = Get32(p + offsetof(BuildSettings, expected_archive_sum));
  settings->expected_manifest_sum = Get32(p + offsetof(BuildSettings, expected_manifest_sum));
  settings->server_ipv4 = Get32(p + offsetof(BuildSettings, server_ipv4));
  settings->server_port = Get32(p + offsetof(BuildSettings, server_port));
  std::memcpy(settings->server_host, p + offsetof(BuildSettings, server_host), sizeof settings->server_host);
  std::memcpy(settings->website_host, p + offsetof(BuildSettings, website_host), sizeof settings->website_host);
  std::memcpy(settings->website_url, p + offsetof(BuildSettings, website_url), sizeof settings->website_url);
  std::memcpy(settings->publisher, p + offsetof(BuildSettings, publisher), sizeof settings->publisher);
  // A damaged stub must not hand out unterminated texts.
  settings->server_host[sizeof settings->server_host - 1] = 0;
  settings->website_host[sizeof settings->website_host - 1] = 0;
  settings->website_url[sizeof settings->website_url - 1] = 0;
  settings->publisher[sizeof settings->publisher - 1] = 0;
}

// ---- building -----------------------------------------------------------------

bool ParseIpv4(const char* text, uint32_t* address) {
  uint32_t value = 0;
  const char* p = text;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (*p != '.') return false;
      ++p;
    }
    // Each part must start with a digit, so an empty part such as "1..2.3" or a leading sign
    // fails.
    if (*p < '0' || *p > '9') return false;
    uint32_t n = 0;
    int digits = 0;
    while (*p >= '0' && *p <= '9') {
      n = n * 10 + static_cast<uint32_t>(*p - '0');
      // More than three digits fail even when the value would fit, e.g. "0001"; leading zeros
      // within three digits are accepted.
      if (++digits > 3) return false;
      ++p;
    }
    if (n > 255) return false;
    value = (value << 8) | n;
  }
  // Anything after the fourth part, such as a fifth part or trailing space, makes the whole text
  // invalid.
  if (*p != 0) return false;
  *address = value;
  return true;
}

bool ValidateInstallerOptions(const InstallerOptions& o, std::string* error) {
  // s is only used inside sizeof, which does not evaluate it; it just yields the field capacities.
  const BuildSettings* s = nullptr;
  if (!CheckToken(o.server_host, sizeof s->server_host, "server host", error)) return false;
  if (!CheckToken(o.website_host, sizeof s->website_host, "website host", error)) return false;
  if (!CheckToken(o.website_url, sizeof s->website_url, "website URL", error)) return false;
  if (!CheckText(o.publisher, sizeof s->publisher, "publisher", error)) return false;
  // Unlike the host and URL tokens, the publisher may contain spaces; only control bytes and DEL
  // are refused.
  for (unsigned char c : o.publisher) {
    if (c < 0x20 || c == 0x7F) {
      *error = "publisher contains a control character";
      return false;
    }
  }
  // The finish page opens this address through the shell: anything but a web
  // address could start a program.
  if (!o.website_url.empty() && o.website_url.rfind("http://", 0) != 0 && o.website_url.rfind("https://", 0) != 0) {
    *error = "website URL '" + o.website_url + "' must begin with http:// or https://";
    return false;
  }
  // The port is checked only when one was given.
  if (o.has_port && (o.port == 0 || o.port > 65535)) {
    *error = "port " + std::to_string(o.port) + " is not between 1 and 65535";
    return false;
  }
  return true;
}

bool HasArchiveMarker(const uint8_t* bytes, size_t size) {
  static const uint8_t rar_marker[7] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};
  // The input must be at least the 7-byte marker plus a 13-byte main header, and either of two
  // 7-byte markers is accepted.
  if (size < 7 + 13) return false;  // marker and main header
  return std::memcmp(bytes, rar_marker, 7) == 0 || std::memcmp(bytes, "Trevok!", 7) == 0;
}

// Order matters: inputs and the stub are validated first, then the stub is copied, the settings
// block located, the archive appended as a new section, the headers and settings patched, and the
// checksum written last. image and info are written only on success.
bool BuildInstallerImage(const std::vector<uint8_t>& stub, const std::vector<uint8_t>& archive,
                         const InstallerOptions& options, std::vector<uint8_t>* image, InstallerImageInfo* info,
                         std::string* error) {
  if (!ValidateInstallerOptions(options, error)) return false;
  if (!HasArchiveMarker(archive.data(), archive.size())) {
    *error = "the archive does not begin with a RAR marker and main header";
    return false;
  }
  auto layout = std::make_unique<ImageLayout>();
  if (!ParsePeImage(stub.data(), stub.size(), layout.get(), error)) return false;
  if (ArchiveSectionIndex(*layout) >= 0) {
    *error = "already holds an archive section (_RAR_): give the bare stub";
    return false;
  }
  if (layout->section_count >= PE_MAX_SECTIONS) {
    *error = "has no room for one more section header (96 sections already)";
    return false;
  }
  // The new header goes right after the table; that space must be free header
  // padding, before SizeOfHeaders and before any section's data.
  const uint32_t new_header = layout->section_table_offset + SECTION_HEADER_BYTES * layout->section_count;
  // first_data is the lowest raw offset of any section that has data, but never beyond
  // SizeOfHeaders.
  uint64_t first_data = layout->size_of_headers;
  for (int32_t i = 0; i < layout->section_count; ++i) {
    const ImageSection& s = layout->sections[i];
    if (s.raw_size != 0 && s.raw_offset < first_data) first_data = s.raw_offset;
  }
  bool room = new_header + SECTION_HEADER_BYTES <= first_data;
  // Each byte of the new header's slot must be zero; nonzero padding could be data the stub uses.
  // The slot lies within the stub, because first_data never exceeds SizeOfHeaders, which
  // ParsePeImage checked against the file size.
  for (uint32_t i = 0; room && i < SECTION_HEADER_BYTES; ++i) room = stub[new_header + i] == 0;
  if (!room) {
    *error = "has no room for one more section header";
    return false;
  }
  // Whatever follows the last section's data would end up before the archive. A
  // COFF symbol table (with its string table, which the long section names of
  // debug sections point into) may stay there: no loader reads it, and tools
  // still find it. Anything else could be data the program reads: refuse it.
  if (stub.size() > layout->raw_end) {
    if (layout->certificate_offset != 0) {
      *error = "is signed (it has a certificate table): sign the finished installer instead";
      return false;
    }
    // Trailing data is accepted only when the symbol table starts exactly where the last section's
    // data ends.
    if (layout->symbol_table_offset != layout->raw_end) {
      *error = "has data after its last section that is not a symbol table (an overlay): remove it first";
      return false;
    }
  }
  // One allocation for the whole image: growing a 16 MB vector step by step costs
  // more than everything else the builder does.
  std::vector<uint8_t> out;
  // The reserve covers the aligned stub, the aligned archive and one extra alignment unit for the
  // padding step below.
  out.reserve(AlignUp(stub.size(), layout->file_alignment) + AlignUp(archive.size(), layout->file_alignment) +
              layout->file_alignment);
  out.assign(stub.begin(), stub.end());

  // out starts as an exact copy of the stub, so the offsets in layout apply to it unchanged.
  const int64_t settings_at = FindSettingsBlock(out.data(), out.size(), *layout, error);
  if (settings_at < 0) return false;

  // Place the section.
  const uint64_t raw_offset = AlignUp(out.size(), layout->file_alignment);
  uint64_t raw_size = AlignUp(archive.size(), layout->file_alignment);
  const uint64_t padding = raw_size - archive.size();
  // Example with 512-byte alignment: a 1000-byte archive gives raw_size 1024 and padding 24; if 24
  // is below MIN_ARCHIVE_PADDING, raw_size becomes 1536. An exact fit gets no extra padding.
  if (padding != 0 && padding < MIN_ARCHIVE_PADDING) raw_size += layout->file_alignment;
  // The address is the highest aligned end among SizeOfImage and every section's range, using
  // raw_size when virtual_size is zero, so the new section overlaps none of them.
  uint64_t virtual_address = AlignUp(layout->size_of_image, layout->section_alignment);
  for (int32_t i = 0; i < layout->section_count; ++i) {
    const ImageSection& s = layout->sections[i];
    const uint64_t end = AlignUp(static_cast<uint64_t>(s.virtual_address) + (s.virtual_size ? s.virtual_size : s.raw_size),
                                 layout->section_alignment);
    if (end > virtual_address) virtual_address = end;
  }
  const uint64_t size_of_image = AlignUp(virtual_address + raw_size, layout->section_alignment);
  if (raw_offset + raw_size > 0x7FFFFFFF || size_of_image > 0xFFFFFFFF) {
    *error = "the archive is too large for an installer image (2 GiB)";
    return false;
  }
  // Zero-fills the gap up to raw_offset, appends the archive, then zero-pads to raw_size.
  out.resize(raw_offset, 0);
  out.insert(out.end(), archive.begin(), archive.end());
  out.resize(raw_offset + raw_size, 0);

  uint8_t* header = out.data() + new_header;
  std::memset(header, 0, SECTION_HEADER_BYTES);
  std::memcpy(header, ARCHIVE_SECTION_NAME, sizeof ARCHIVE_SECTION_NAME);
  // Writes the standard section header fields: virtual size, virtual address, raw size and raw
  // offset. The virtual size equals raw_size, so the padding is mapped too.
  Put32(header + 8, static_cast<uint32_t>(raw_size));
  Put32(header + 12, static_cast<uint32_t>(virtual_address));
  Put32(header + 16, static_cast<uint32_t>(raw_size));
  Put32(header + 20, static_cast<uint32_t>(raw_offset));
  Put32(header + 36, ARCHIVE_SECTION_FLAGS);

  uint8_t* opt = out.data() + layout->optional_offset;
  // The section count and SizeOfImage must cover the new header, or the loader would ignore the
  // section or reject the image.
  Put16(out.data() + layout->nt_offset + FH_SECTION_COUNT, static_cast<uint16_t>(layout->section_count + 1));
  Put32(opt + OPT_SIZE_OF_IMAGE, static_cast<uint32_t>(size_of_image));
  Put32(opt + OPT_SIZE_OF_INITIALIZED_DATA,
        Get32(opt + OPT_SIZE_OF_INITIALIZED_DATA) + static_cast<uint32_t>(raw_size));

  // Settings: the archive sum covers the section's raw data, padding included.
  const uint32_t sum = SignedByteSum(out.data() + raw_offset, raw_size);
  uint8_t* block = out.data() + settings_at;
  Put32(block + offsetof(BuildSettings, expected_archive_sum), sum);
  // Options not given leave the stub's own values in place.
  if (options.has_manifest_sum) Put32(block + offsetof(BuildSettings, expected_manifest_sum), options.manifest_sum);
  if (options.has_server_ipv4) Put32(block + offsetof(BuildSettings, server_ipv4), options.server_ipv4);
  if (options.has_port) Put32(block + offsetof(BuildSettings, server_port), options.port);
  const BuildSettings* s = nullptr;
  if (!options.server_host.empty())
    PutSettingsText(block + offsetof(BuildSettings, server_host), sizeof s->server_host, options.server_host);
  if (!options.website_host.empty())
    PutSettingsText(block + offsetof(BuildSettings, website_host), sizeof s->website_host, options.website_host);
  if (!options.website_url.empty())
    PutSettingsText(block + offsetof(BuildSettings, website_url), sizeof s->website_url, options.website_url);
  if (!options.publisher.empty())
    PutSettingsText(block + offsetof(BuildSettings, publisher), sizeof s->publisher, options.publisher);

  // The checksum last, over the finished bytes.
  const uint32_t checksum_at = ChecksumFieldOffset(*layout);
  // Written last because any later change to out would make the checksum wrong.
  Put32(out.data() + checksum_at, PeChecksum(out.data(), out.size(), checksum_at));

  // info is optional; the recorded archive size includes the padding.
  if (info) {
    info->archive_offset = static_cast<uint32_t>(raw_offset);
    info->archive_size = static_cast<uint32_t>(raw_size);
    info->archive_sum = sum;
    info->settings_offset = static_cast<uint32_t>(settings_at);
  }
  *image = std::move(out);
  return true;
}

// ---- files ----------------------------------------------------------------------

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* error) {
  // Its error is ignored: if the check itself fails, fopen reports the problem instead.
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    *error = path + ": is a directory";
    return false;
  }
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    *error = path + ": cannot open: " + std::strerror(errno);
    return false;
  }
  // Cleared only after a successful open, so the caller's vector is untouched when the file cannot
  // be opened.
  bytes->clear();
  uint8_t chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes->insert(bytes->end(), chunk, chunk + n);
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) {
    *error = path + ": read error";
    return false;
  }
  return true;
}

// The bytes go to path + ".partial" first and are renamed over path only after a complete write
// and a successful close, so path never holds a half-written file.
bool ReplaceFileWithBytes(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error) {
  const std::string temporary = path + ".partial";
  std::FILE* f = std::fopen(temporary.c_str(), "wb");
  if (!f) {
    *error = path + ": cannot create: " + std::strerror(errno);
    return false;
  }
  // An empty vector skips fwrite and counts as written.
  bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose is called even after a failed write, and its result counts because buffered data may
  // fail to flush there.
  ok = (std::fclose(f) == 0) && ok;
  std::error_code ec;
  if (ok) {
    std::filesystem::rename(temporary, path, ec);
    if (!ec) return true;
    *error = path + ": cannot replace: " + ec.message();
  } else {
    *error = path + ": write failed (disk full?)";
  }
  // Any error from removing the temporary file is ignored; the first error is the one reported.
  std::filesystem::remove(temporary, ec);
  return false;
}
