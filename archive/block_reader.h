// The RAR 2.0 block reader: marker and main header check, block header decoding
// and the scan from file block to file block. Every byte it reads passes through
// ReadCounted, which keeps the counters the progress reports are made of.
#pragma once

#include <cstdint>
#include <cstdio>

constexpr int32_t MAIN_HEADER_BYTES = 13;
constexpr int32_t BLOCK_HEADER_BYTES = 32;
constexpr int32_t NAME_CAPACITY = 260;

constexpr uint8_t BLOCK_FILE = 0x74;
constexpr uint8_t BLOCK_SUBBLOCK = 0x77;
constexpr uint16_t MAIN_FLAG_SOLID = 0x0008;
constexpr uint16_t BLOCK_FLAG_HAS_DATA = 0x8000;
constexpr uint16_t FILE_FLAG_SOLID = 0x0010;
constexpr uint16_t FILE_FLAG_ENCRYPTED = 0x0004;
constexpr uint32_t ATTRIBUTE_DIRECTORY = 0x10;
constexpr uint8_t METHOD_STORED = 0x30;

struct MainHeader {
  uint16_t header_crc;   // low 16 bits of the header's CRC-32; not verified
  uint8_t block_type;    // 0x73; not tested
  uint16_t flags;        // MAIN_FLAG_SOLID is the only bit used
  uint16_t header_size;  // whole main header; bytes past the 13 read are skipped
  uint16_t reserved1;    // not used
  uint32_t reserved2;    // not used
};

struct BlockHeader {
  uint16_t header_crc;      // low 16 bits of the header's CRC-32; not verified
  uint8_t block_type;       // BLOCK_FILE, BLOCK_SUBBLOCK, or a block to step over
  uint16_t flags;           // BLOCK_FLAG_HAS_DATA, FILE_FLAG_SOLID, FILE_FLAG_ENCRYPTED
  uint16_t header_size;     // whole header, name included
  uint32_t packed_size;     // data area size when BLOCK_FLAG_HAS_DATA is set
  uint32_t unpacked_size;   // file block: size of the extracted file
  uint8_t host_os;          // file block: not used
  uint32_t file_crc;        // file block: CRC-32 of the unpacked data; not verified
  uint32_t file_time;       // file block: DOS date and time; not used
  uint8_t unpack_version;   // file block: 13 to 20 are accepted
  uint8_t method;           // file block: METHOD_STORED, else compressed
  uint16_t name_size;       // file block: bytes of name after the 32 fixed bytes
  uint32_t attributes;      // file block: ATTRIBUTE_DIRECTORY marks a directory
  char name[NAME_CAPACITY]; // file block: first 259 bytes of the name, terminated
};

struct ArchiveReader {
  FILE* stream;        // the archive stream; closed by the driver
  MainHeader main;     // decoded main header
  BlockHeader block;   // last block header read, with its name
  int32_t next_block;  // absolute position of the block after the last header read
  int32_t total_read;  // bytes through ReadCounted since the driver zeroed it
  int32_t entry_read;  // the same for the current entry
};

enum ScanResult { SCAN_FILE, SCAN_SUBBLOCK, SCAN_END };
enum HeaderKind { HEADER_MAIN, HEADER_BLOCK };

int32_t ReadCounted(ArchiveReader* reader, void* buffer, int32_t count);
int32_t ReadBlockHeader(ArchiveReader* reader, HeaderKind kind);
bool CheckArchiveMarker(ArchiveReader* reader);
ScanResult FindNextFileBlock(ArchiveReader* reader);
