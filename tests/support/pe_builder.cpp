// Writes the headers a loader or a header walk looks at, with consistent sizes and
// alignments, so that the same images serve location tests and image writers.
#include "tests/support/pe_builder.h"

#include <cstring>

namespace {
constexpr uint32_t FILE_ALIGNMENT = 0x200;
constexpr uint32_t SECTION_ALIGNMENT = 0x1000;
constexpr uint32_t NT_OFFSET = 0x80;

uint32_t AlignUp(uint32_t v, uint32_t a) { return (v + a - 1) / a * a; }

void Put(std::vector<uint8_t>& b, uint32_t at, uint32_t v, int width) {
  for (int i = 0; i < width; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
}  // namespace

PeImage BuildPeImage(const std::vector<PeSection>& sections, PeKind kind) {
  const bool plus = kind == PeKind::Pe32Plus;
  const uint32_t optional_size = plus ? 240 : 224;
  const uint32_t table = NT_OFFSET + 24 + optional_size;
  const auto count = static_cast<uint32_t>(sections.size());
  const uint32_t headers_size = AlignUp(table + 40 * count, FILE_ALIGNMENT);

  PeImage image;
  image.nt_offset = NT_OFFSET;
  image.section_table_offset = table;
  uint32_t raw = headers_size;
  uint32_t virtual_address = SECTION_ALIGNMENT;
  for (const PeSection& s : sections) {
    image.raw_offsets.push_back(raw);
    raw += AlignUp(static_cast<uint32_t>(s.data.size()), FILE_ALIGNMENT);
  }
  std::vector<uint8_t>& b = image.bytes;
  b.assign(raw, 0);

  // DOS header: "MZ" and the offset of the NT headers.
  b[0] = 'M';
  b[1] = 'Z';
  Put(b, 60, NT_OFFSET, 4);
  // NT signature and file header.
  std::memcpy(&b[NT_OFFSET], "PE\0\0", 4);
  Put(b, NT_OFFSET + 4, plus ? 0x8664 : 0x014C, 2);
  Put(b, NT_OFFSET + 6, count, 2);
  Put(b, NT_OFFSET + 20, optional_size, 2);
  Put(b, NT_OFFSET + 22, plus ? 0x0022 : 0x0102, 2);  // executable; 32-bit machine or large-address aware
  // Optional header: the fields a loader checks first.
  const uint32_t opt = NT_OFFSET + 24;
  Put(b, opt, plus ? 0x20B : 0x10B, 2);
  Put(b, opt + 32, SECTION_ALIGNMENT, 4);
  Put(b, opt + 36, FILE_ALIGNMENT, 4);
  Put(b, opt + 40, 4, 2);  // major operating system version
  Put(b, opt + 48, 4, 2);  // major subsystem version
  uint32_t image_size = SECTION_ALIGNMENT;
  for (const PeSection& s : sections) {
    image_size += AlignUp(static_cast<uint32_t>(s.data.size() > 0 ? s.data.size() : 1), SECTION_ALIGNMENT);
  }
  Put(b, opt + 56, image_size, 4);
  Put(b, opt + 60, headers_size, 4);
  Put(b, opt + 68, 2, 2);  // subsystem: GUI
  Put(b, opt + (plus ? 108 : 92), 16, 4);  // number of data directories

  for (uint32_t i = 0; i < count; ++i) {
    const PeSection& s = sections[i];
    const uint32_t h = table + 40 * i;
    std::memcpy(&b[h], s.name.data(), s.name.size() < 8 ? s.name.size() : 8);
    const auto size = static_cast<uint32_t>(s.data.size());
    Put(b, h + 8, size, 4);
    Put(b, h + 12, virtual_address, 4);
    Put(b, h + 16, AlignUp(size, FILE_ALIGNMENT), 4);
    Put(b, h + 20, image.raw_offsets[i], 4);
    Put(b, h + 36, 0x40000040, 4);  // initialised data, readable
    virtual_address += AlignUp(size > 0 ? size : 1, SECTION_ALIGNMENT);
    if (!s.data.empty()) std::memcpy(&b[image.raw_offsets[i]], s.data.data(), s.data.size());
  }
  return image;
}
