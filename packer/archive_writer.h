// Byte layout of the RAR 2.0 headers that the installer's block reader walks:
// marker, 13-byte main header, 32-byte file block header followed by the name.
// Header checksums are filled in here; data areas are appended by the caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr uint16_t ARCHIVE_FLAG_SOLID = 0x0008;   // main header: solid archive
constexpr uint16_t ENTRY_FLAG_SOLID = 0x0010;     // file block: continues the decoder state
constexpr uint16_t ENTRY_FLAG_HAS_DATA = 0x8000;  // file block: a data area follows
constexpr uint8_t HOST_OS_WIN32 = 2;
constexpr uint8_t UNPACK_VERSION = 20;
constexpr uint8_t METHOD_STORE = 0x30;
constexpr size_t FILE_HEADER_FIXED_BYTES = 32;
constexpr size_t MAIN_HEADER_FIXED_BYTES = 13;

struct FileBlockFields {
  std::string name;              // stored name, bytes as they go into the archive
  uint16_t flags = ENTRY_FLAG_HAS_DATA;  // block flags
  uint32_t packed_size = 0;      // size of the data area
  uint32_t unpacked_size = 0;    // size of the entry
  uint8_t host_os = HOST_OS_WIN32;   // system the entry was made on
  uint32_t file_crc = 0;         // CRC-32 of the entry's bytes
  uint32_t file_time = 0;        // DOS date and time
  uint8_t unpack_version = UNPACK_VERSION;  // version needed to unpack
  uint8_t method = METHOD_STORE; // 0x30 stored, 0x31..0x35 compressed
  uint32_t attributes = 0x20;    // 0x20 file, 0x10 directory
};

// "Rar!" 1A 07 00.
void AppendMarker(std::vector<uint8_t>* out);
void AppendMainHeader(std::vector<uint8_t>* out, uint16_t flags);
// Appends the 32 fixed bytes and the name; the header CRC covers both.
void AppendFileHeader(std::vector<uint8_t>* out, const FileBlockFields& fields);
