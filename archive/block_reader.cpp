// The RAR 2.0 block reader. Every archive byte passes through ReadCounted, so the
// two counters are the engine's whole account of what it has read. The reader
// never reports errors itself: damage looks like the end of the archive.
#include "archive/block_reader.h"

#include <cstring>

namespace {
// ---- little-endian field decoding ------------------------------------------------

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

constexpr uint8_t RAR_MARKER[7] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};
constexpr uint8_t ALTERNATIVE_MARKER[7] = {'T', 'r', 'e', 'v', 'o', 'k', '!'};

// Positions are signed 32-bit; a stream position beyond that range is treated as
// unusable (-1) so that no scan can go on from a wrapped value.
int32_t StreamPosition(FILE* stream) {
  const long position = std::ftell(stream);
  if (position < 0 || position > 0x7FFFFFFFL) return -1;
  return static_cast<int32_t>(position);
}

// Adds in 32-bit two's complement without the undefined behaviour of signed overflow.
int32_t WrappingAdd(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
}  // namespace

// ---- counted reads -----------------------------------------------------------------

int32_t ReadCounted(ArchiveReader* reader, void* buffer, int32_t count) {
  if (count <= 0) return 0;
  const size_t got = std::fread(buffer, 1, static_cast<size_t>(count), reader->stream);
  const auto n = static_cast<int32_t>(got);
  if (n > 0) {
    reader->total_read += n;
    reader->entry_read += n;
  }
  return n;
}

// ---- headers -----------------------------------------------------------------------

int32_t ReadBlockHeader(ArchiveReader* reader, HeaderKind kind) {
  // Bytes past a short read stay zero, so a header cut by the end of the stream
  // decodes to zero sizes instead of to whatever the previous header held.
  uint8_t raw[BLOCK_HEADER_BYTES] = {};
  if (kind == HEADER_MAIN) {
    const int32_t got = ReadCounted(reader, raw, MAIN_HEADER_BYTES);
    MainHeader& m = reader->main;
    m.header_crc = Le16(raw + 0);
    m.block_type = raw[2];
    m.flags = Le16(raw + 3);
    m.header_size = Le16(raw + 5);
    m.reserved1 = Le16(raw + 7);
    m.reserved2 = Le32(raw + 9);
    return got;
  }
  const int32_t got = ReadCounted(reader, raw, BLOCK_HEADER_BYTES);
  BlockHeader& b = reader->block;
  b.header_crc = Le16(raw + 0);
  b.block_type = raw[2];
  b.flags = Le16(raw + 3);
  b.header_size = Le16(raw + 5);
  b.packed_size = Le32(raw + 7);
  b.unpacked_size = Le32(raw + 11);
  b.host_os = raw[15];
  b.file_crc = Le32(raw + 16);
  b.file_time = Le32(raw + 20);
  b.unpack_version = raw[24];
  b.method = raw[25];
  b.name_size = Le16(raw + 26);
  b.attributes = Le32(raw + 28);
  return got;
}

bool CheckArchiveMarker(ArchiveReader* reader) {
  uint8_t marker[7];
  if (ReadCounted(reader, marker, 7) < 7) return false;
  if (std::memcmp(marker, RAR_MARKER, 7) != 0 && std::memcmp(marker, ALTERNATIVE_MARKER, 7) != 0) return false;
  return ReadBlockHeader(reader, HEADER_MAIN) >= MAIN_HEADER_BYTES;
}

// ---- the scan ------------------------------------------------------------------------

ScanResult FindNextFileBlock(ArchiveReader* reader) {
  for (;;) {
    const int32_t block_start = StreamPosition(reader->stream);
    if (block_start < 0) return SCAN_END;
    const int32_t got = ReadBlockHeader(reader, HEADER_BLOCK);
    if (got <= 0) return SCAN_END;
    BlockHeader& b = reader->block;
    if (b.header_size < 7) return SCAN_END;
    int32_t next = WrappingAdd(block_start, b.header_size);
    if (b.flags & BLOCK_FLAG_HAS_DATA) next = WrappingAdd(next, static_cast<int32_t>(b.packed_size));
    if (next <= block_start) return SCAN_END;
    reader->next_block = next;

    if (b.block_type == BLOCK_FILE) {
      // A file header cut by the end of the stream has no trustworthy sizes or
      // name: the archive ends here.
      if (got < BLOCK_HEADER_BYTES) return SCAN_END;
      const int32_t wanted = b.name_size < NAME_CAPACITY - 1 ? b.name_size : NAME_CAPACITY - 1;
      const int32_t name_got = ReadCounted(reader, b.name, wanted);
      b.name[name_got > 0 ? name_got : 0] = '\0';
      if (name_got < wanted) return SCAN_END;
      // Step over the rest of a long name, and over header fields that some
      // writers put after the name, so the stream stands at the data area.
      int32_t data_start = BLOCK_HEADER_BYTES + b.name_size;
      if (b.header_size > data_start) data_start = b.header_size;
      const int32_t consumed = BLOCK_HEADER_BYTES + wanted;
      if (data_start > consumed && std::fseek(reader->stream, data_start - consumed, SEEK_CUR) != 0) return SCAN_END;
      return SCAN_FILE;
    }
    if (b.block_type == BLOCK_SUBBLOCK) return SCAN_SUBBLOCK;
    if (std::fseek(reader->stream, next, SEEK_SET) != 0) return SCAN_END;
  }
}
