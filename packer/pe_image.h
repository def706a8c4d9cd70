// Reading and extending Windows executable images for the installer builder: the
// header walk, the archive section appended as the last section, the settings
// block patched in place, and the signed byte sum the installer checks at start.
// Everything works on whole images in memory; failures come back as texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "frontend/build_settings.h"

constexpr char ARCHIVE_SECTION_NAME[] = "_RAR_";
constexpr uint16_t PE32_MAGIC = 0x10B;
constexpr uint16_t PE32_PLUS_MAGIC = 0x20B;
constexpr int32_t PE_MAX_SECTIONS = 96;  // the loader's own limit
constexpr int32_t SECTION_HEADER_BYTES = 40;
constexpr uint32_t ARCHIVE_SECTION_FLAGS = 0x40000040;  // initialised data, readable
// Zero padding after the archive is read as one more block header by the block
// scan; at least a whole header of zeros (header size 0) ends the scan cleanly.
constexpr uint32_t MIN_ARCHIVE_PADDING = 32;

struct ImageSection {
  char name[9];              // the 8-byte name field, terminated
  uint32_t header_offset;    // file offset of this section's header
  uint32_t virtual_size;     // bytes mapped in memory (0: use raw_size)
  uint32_t virtual_address;  // address relative to the image base
  uint32_t raw_size;         // SizeOfRawData
  uint32_t raw_offset;       // PointerToRawData
  uint32_t characteristics;  // section flags
};

struct ImageLayout {
  bool pe32_plus;                       // true for the 64-bit optional header
  uint32_t nt_offset;                   // e_lfanew: offset of the "PE\0\0" signature
  uint32_t optional_offset;             // offset of the optional header
  uint32_t optional_size;               // SizeOfOptionalHeader
  uint32_t section_table_offset;        // first section header
  uint32_t file_alignment;              // FileAlignment
  uint32_t section_alignment;           // SectionAlignment
  uint32_t size_of_headers;             // SizeOfHeaders
  uint32_t size_of_image;               // SizeOfImage
  uint32_t symbol_table_offset;         // PointerToSymbolTable (0: none)
  uint32_t certificate_offset;          // security directory file offset (0: none)
  uint32_t raw_end;                     // end of the last section's raw data
  int32_t section_count;                // NumberOfSections
  ImageSection sections[PE_MAX_SECTIONS];  // the section table, in file order
};

// What zelnar-pack installer may set in the settings block; fields not marked as
// given keep the stub's values.
struct InstallerOptions {
  bool has_manifest_sum = false;  // expected_manifest_sum given
  uint32_t manifest_sum = 0;      // value for expected_manifest_sum
  bool has_server_ipv4 = false;   // server_ipv4 given
  uint32_t server_ipv4 = 0;       // (a<<24)|(b<<16)|(c<<8)|d
  bool has_port = false;          // server_port given
  uint32_t port = 80;             // 1 to 65535
  std::string server_host;        // empty: keep the stub's
  std::string website_host;       // empty: keep the stub's
  std::string website_url;        // empty: keep the stub's
  std::string publisher;          // empty: keep the stub's
};

// Where the appended archive ended up in a built image.
struct InstallerImageInfo {
  uint32_t archive_offset;  // PointerToRawData of the archive section
  uint32_t archive_size;    // SizeOfRawData, padding included
  uint32_t archive_sum;     // signed byte sum of those bytes, as written
  uint32_t settings_offset; // file offset of the settings block
};

// ---- reading ----------------------------------------------------------------

// Walks the DOS header, NT headers and section table. False with a reason when the
// bytes are not a PE32 or PE32+ image whose headers and sections lie in the file.
bool ParsePeImage(const uint8_t* bytes, size_t size, ImageLayout* layout, std::string* error);
// Index of the first section named exactly "_RAR_", or -1.
int32_t ArchiveSectionIndex(const ImageLayout& layout);
// The installer's integrity sum: each byte as a signed 8-bit value, added into a
// wrapping 32-bit unsigned total.
uint32_t SignedByteSum(const uint8_t* bytes, size_t size, uint32_t sum = 0);
// The standard image checksum (16-bit one's-complement-style sum plus the length),
// with the checksum field itself counted as zero.
uint32_t PeChecksum(const uint8_t* bytes, size_t size, uint32_t checksum_offset);
// File offset of the optional header's CheckSum field.
uint32_t ChecksumFieldOffset(const ImageLayout& layout);

// Finds the one settings block of the current version inside a section's loaded
// data. Returns its file offset, or -1 with a reason.
int64_t FindSettingsBlock(const uint8_t* bytes, size_t size, const ImageLayout& layout, std::string* error);
// Copies the block at offset out of the image (little-endian fields).
void ReadSettingsBlock(const uint8_t* bytes, size_t offset, BuildSettings* settings);

// ---- building ---------------------------------------------------------------

// Checks the option values before anything is built: host names and URLs free of
// blanks and control characters, fitting their fields, URLs that are web addresses.
bool ValidateInstallerOptions(const InstallerOptions& options, std::string* error);
// Parses a dotted IPv4 address "a.b.c.d" strictly (four decimal parts 0 to 255).
bool ParseIpv4(const char* text, uint32_t* address);
// True when the bytes begin with a marker the block reader accepts.
bool HasArchiveMarker(const uint8_t* bytes, size_t size);

// Builds the finished installer: the stub with its settings block filled and the
// archive appended as the last section "_RAR_", zero-padded to the file alignment,
// headers and checksum updated. A COFF symbol table after the sections is kept
// in front of the archive.
// The same inputs always give the same bytes.
bool BuildInstallerImage(const std::vector<uint8_t>& stub, const std::vector<uint8_t>& archive,
                         const InstallerOptions& options, std::vector<uint8_t>* image,
                         InstallerImageInfo* info, std::string* error);

// ---- files ------------------------------------------------------------------

// Reads a whole file. False with a reason naming the file.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* error);
// Writes bytes to a temporary file beside path, then renames it over path, so a
// failure never leaves a half-written output. False with a reason naming the file.
bool ReplaceFileWithBytes(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error);
