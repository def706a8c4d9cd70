// Little-endian writers for the RAR 2.0 headers; nothing here validates, so tests
// can build archives that are wrong in exactly one way.
#include "tests/support/rar_builder.h"

namespace {
// Writes the low 16 bits of v, low byte first, as every multi-byte RAR field here is
// little-endian.
void Put16(Bytes& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(Bytes& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// The CRC covers everything from just after the 2-byte CRC field to the current end of out, so it
// must run before any data area is appended; only its low 16 bits are stored.
void SetHeaderCrc(Bytes& out, size_t header_start) {
  const uint32_t crc = Crc32(out.data() + header_start + 2, out.size() - header_start - 2);
  out[header_start] = static_cast<uint8_t>(crc);
  out[header_start + 1] = static_cast<uint8_t>(crc >> 8);
}
}  // namespace

uint32_t Crc32(const uint8_t* data, size_t size) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    // 0u - (crc & 1) is all ones when the low bit is set and zero otherwise, so the polynomial is
    // XORed in only for odd values, without a branch.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

void AppendMarker(Bytes& out, bool alternative) {
  static const uint8_t rar[7] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};
  static const uint8_t alt[7] = {'T', 'r', 'e', 'v', 'o', 'k', '!'};
  // Either marker is exactly seven bytes; the alternative one is chosen only when asked for.
  const uint8_t* m = alternative ? alt : rar;
  // Byte by byte: GCC 12 at -O2 misreads a range insert into an empty vector as an overflow.
  for (int i = 0; i < 7; ++i) out.push_back(m[i]);
}

// The fixed part is 13 bytes: CRC, type 0x73, flags, size, then six zero bytes; a header_size
// below 13 still writes all 13 while the size field claims less.
void AppendMainHeader(Bytes& out, uint16_t flags, uint16_t header_size, bool fill_crc) {
  const size_t start = out.size();
  Put16(out, 0);
  out.push_back(0x73);
  Put16(out, flags);
  Put16(out, header_size);
  Put16(out, 0);
  Put32(out, 0);
  for (int i = 13; i < header_size; ++i) out.push_back(0);
  if (fill_crc) SetHeaderCrc(out, start);
}

void AppendFileBlock(Bytes& out, const RarFileBlock& b) {
  const size_t start = out.size();
  // A negative override means the size is derived, e.g. name "a.txt" with no extra header gives
  // header_size 32 + 5 = 37.
  const auto name_size = static_cast<uint32_t>(b.name_size >= 0 ? b.name_size : static_cast<int32_t>(b.name.size()));
  const auto header_size = static_cast<uint32_t>(
      b.header_size >= 0 ? b.header_size : static_cast<int32_t>(32 + b.name.size() + b.extra_header.size()));
  const auto packed = static_cast<uint32_t>(b.packed_size >= 0 ? b.packed_size : static_cast<int64_t>(b.data.size()));
  const auto unpacked =
      static_cast<uint32_t>(b.unpacked_size >= 0 ? b.unpacked_size : static_cast<int64_t>(b.data.size()));
  Put16(out, 0);
  out.push_back(0x74);
  // Flag 0x8000 is ORed in, so a test that sets it in flags keeps it even with has_data false.
  Put16(out, b.flags | (b.has_data ? 0x8000u : 0u));
  Put16(out, header_size);
  Put32(out, packed);
  Put32(out, unpacked);
  out.push_back(b.host_os);
  Put32(out, b.fill_file_crc ? Crc32(b.data.data(), b.data.size()) : b.file_crc);
  Put32(out, b.file_time);
  out.push_back(b.unpack_version);
  out.push_back(b.method);
  Put16(out, name_size);
  Put32(out, b.attributes);
  out.insert(out.end(), b.name.begin(), b.name.end());
  out.insert(out.end(), b.extra_header.begin(), b.extra_header.end());
  if (b.fill_header_crc) SetHeaderCrc(out, start);
  out.insert(out.end(), b.data.begin(), b.data.end());
}

void AppendBlock(Bytes& out, uint8_t type, uint16_t flags, uint16_t header_size, uint32_t packed_size,
                 const Bytes& data) {
  const size_t start = out.size();
  Put16(out, 0);
  out.push_back(type);
  Put16(out, flags);
  Put16(out, header_size);
  // packed_size needs bytes 7..10, so it is written only for headers of at least 11 bytes; under 7
  // the block gets no CRC.
  if (header_size >= 11) Put32(out, packed_size);
  while (out.size() - start < header_size) out.push_back(0);
  if (header_size >= 7) SetHeaderCrc(out, start);
  out.insert(out.end(), data.begin(), data.end());
}

Bytes BuildArchive(const std::vector<RarFileBlock>& blocks, uint16_t main_flags) {
  Bytes out;
  AppendMarker(out);
  AppendMainHeader(out, main_flags);
  for (const RarFileBlock& b : blocks) AppendFileBlock(out, b);
  return out;
}

// Seed 0 starts the xorshift state at 1; each byte is the top 8 bits of the state after one step.
Bytes PatternBytes(size_t size, uint32_t seed) {
  Bytes out(size);
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < size; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    out[i] = static_cast<uint8_t>(x >> 24);
  }
  return out;
}
