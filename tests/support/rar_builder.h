// Hand-made RAR 2.0 archives for tests: marker, main header, file blocks with any
// data area, sub-blocks and blocks of other types, each field overridable so a test
// can build exactly the damaged or unusual archive it needs.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

using Bytes = std::vector<uint8_t>;

// Standard CRC-32 (reflected IEEE polynomial, initial all ones, final inversion).
uint32_t Crc32(const uint8_t* data, size_t size);

// One file block. Defaults describe a stored, non-solid file entry whose sizes are
// those of data; every field can be overridden.
struct RarFileBlock {
  std::string name;            // stored as is, backslash separators
  Bytes data;                  // the data area written after the header
  int64_t packed_size = -1;    // -1: data.size()
  int64_t unpacked_size = -1;  // -1: data.size()
  uint8_t method = 0x30;       // 0x30 stored
  uint8_t unpack_version = 20; // version needed to unpack
  uint16_t flags = 0;          // 0x8000 is added when has_data
  bool has_data = true;        // sets flag 0x8000
  uint32_t attributes = 0x20;  // 0x10 marks a directory
  uint8_t host_os = 2;         // not read by the engine
  uint32_t file_crc = 0;       // written as is unless fill_file_crc
  bool fill_file_crc = true;   // file_crc = CRC-32 of data
  uint32_t file_time = 0;      // DOS date and time
  int32_t name_size = -1;      // -1: name.size()
  Bytes extra_header;          // header bytes after the name (counted in header_size)
  int32_t header_size = -1;    // -1: 32 + name bytes + extra_header
  bool fill_header_crc = true; // header_crc = low 16 bits of the header's CRC-32
};

void AppendMarker(Bytes& out, bool alternative = false);
// Main header of 13 bytes plus header_size - 13 filler bytes (none when below 13).
void AppendMainHeader(Bytes& out, uint16_t flags = 0, uint16_t header_size = 13, bool fill_crc = true);
void AppendFileBlock(Bytes& out, const RarFileBlock& block);
// Any block: the 7 common bytes, packed_size at offset 7 when header_size allows it,
// zero bytes up to header_size, then data. A data area is announced by 0x8000 in flags.
void AppendBlock(Bytes& out, uint8_t type, uint16_t flags, uint16_t header_size, uint32_t packed_size,
                 const Bytes& data = {});

// A stored file entry with default fields, and a directory entry. Defined here with
// internal linkage: the compressor's test support has its own DirectoryEntry (of
// another entry type), and the two must not meet at link time.
namespace {
inline RarFileBlock StoredFile(const std::string& name, const Bytes& data) {
  RarFileBlock b;
  b.name = name;
  b.data = data;
  return b;
}

inline RarFileBlock DirectoryEntry(const std::string& name) {
  RarFileBlock b;
  b.name = name;
  b.attributes = 0x10;
  return b;
}
}  // namespace

// Marker, main header and the given blocks.
Bytes BuildArchive(const std::vector<RarFileBlock>& blocks, uint16_t main_flags = 0);

// Deterministic filler of the given size.
Bytes PatternBytes(size_t size, uint32_t seed = 1);
