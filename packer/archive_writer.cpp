// Little-endian header fields, then the low 16 bits of the CRC-32 over the header
// from its third byte on, written into the first two bytes.
#include "packer/archive_writer.h"

#include "packer/byte_order.h"
#include "packer/crc32.h"

namespace {
// Must run after every byte of the header, name included, has been appended and before any data
// area, because the CRC covers everything from start + 2 to the current end of the buffer.
void SealHeader(std::vector<uint8_t>* out, size_t start) {
  const uint32_t crc = Crc32(out->data() + start + 2, out->size() - start - 2);
  (*out)[start] = static_cast<uint8_t>(crc);
  (*out)[start + 1] = static_cast<uint8_t>(crc >> 8);
}
}  // namespace

void AppendMarker(std::vector<uint8_t>* out) {
  static const uint8_t MARKER[7] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};
  out->insert(out->end(), MARKER, MARKER + 7);
}

void AppendMainHeader(std::vector<uint8_t>* out, uint16_t flags) {
  const size_t start = out->size();
  // Placeholder for the header CRC, overwritten by SealHeader once the header is complete.
  Put16(out, 0);
  out->push_back(0x73);
  Put16(out, flags);
  // The 13 bytes are 2 CRC, 1 type, 2 flags, 2 size, 2 and 4 reserved.
  Put16(out, MAIN_HEADER_FIXED_BYTES);
  Put16(out, 0);
  Put32(out, 0);
  SealHeader(out, start);
}

void AppendFileHeader(std::vector<uint8_t>* out, const FileBlockFields& f) {
  const size_t start = out->size();
  Put16(out, 0);
  out->push_back(0x74);
  Put16(out, f.flags);
  // The fixed part adds up to 32 bytes (2+1+2+2+4+4+1+4+4+1+1+2+4), so a 5-byte name such as
  // "a.txt" gives a header size of 37.
  Put16(out, static_cast<uint32_t>(FILE_HEADER_FIXED_BYTES + f.name.size()));
  Put32(out, f.packed_size);
  Put32(out, f.unpacked_size);
  out->push_back(f.host_os);
  Put32(out, f.file_crc);
  Put32(out, f.file_time);
  out->push_back(f.unpack_version);
  out->push_back(f.method);
  Put16(out, static_cast<uint32_t>(f.name.size()));
  Put32(out, f.attributes);
  out->insert(out->end(), f.name.begin(), f.name.end());
  SealHeader(out, start);
}
