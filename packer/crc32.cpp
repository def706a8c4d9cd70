// Table-driven CRC-32, eight bytes per step ("slicing by eight"): table k holds the
// CRC of a byte followed by k zero bytes, so eight lookups fold eight bytes at once.
// Every archive entry is summed in full, so this runs over all of the payload.
#include "packer/crc32.h"

#include <array>

namespace {
using CrcTables = std::array<std::array<uint32_t, 256>, 8>;

constexpr CrcTables MakeTables() {
  CrcTables tables{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    tables[0][i] = c;
  }
  for (size_t k = 1; k < 8; ++k)
    for (uint32_t i = 0; i < 256; ++i) tables[k][i] = (tables[k - 1][i] >> 8) ^ tables[0][tables[k - 1][i] & 0xFF];
  return tables;
}
constexpr CrcTables CRC_TABLES = MakeTables();
}  // namespace

uint32_t Crc32(const void* data, size_t size, uint32_t previous) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  uint32_t c = ~previous;
  size_t i = 0;
  // Bytes are combined explicitly in little-endian order, so the result does not
  // depend on the machine's byte order.
  for (; i + 8 <= size; i += 8) {
    const uint32_t low = c ^ (static_cast<uint32_t>(bytes[i]) | (static_cast<uint32_t>(bytes[i + 1]) << 8) |
                              (static_cast<uint32_t>(bytes[i + 2]) << 16) | (static_cast<uint32_t>(bytes[i + 3]) << 24));
    c = CRC_TABLES[7][low & 0xFF] ^ CRC_TABLES[6][(low >> 8) & 0xFF] ^ CRC_TABLES[5][(low >> 16) & 0xFF] ^
        CRC_TABLES[4][low >> 24] ^ CRC_TABLES[3][bytes[i + 4]] ^ CRC_TABLES[2][bytes[i + 5]] ^
        CRC_TABLES[1][bytes[i + 6]] ^ CRC_TABLES[0][bytes[i + 7]];
  }
  for (; i < size; ++i) c = CRC_TABLES[0][(c ^ bytes[i]) & 0xFF] ^ (c >> 8);
  return ~c;
}
