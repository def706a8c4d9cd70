// Minimal PE images for tests: DOS header, NT headers and a section table with
// the given sections, raw data aligned to 512 bytes. Enough for the archive
// location walk and for tools that read or extend an image; not runnable.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct PeSection {
  std::string name;           // up to 8 bytes, zero-filled
  std::vector<uint8_t> data;  // raw data
};

struct PeImage {
  std::vector<uint8_t> bytes;         // the whole file
  uint32_t nt_offset;                 // e_lfanew
  uint32_t section_table_offset;      // first section header
  std::vector<uint32_t> raw_offsets;  // PointerToRawData of each section
};

enum class PeKind {
  Pe32,      // 32-bit image, 224-byte optional header
  Pe32Plus,  // 64-bit image, 240-byte optional header
};

// The kind whose optional header this build's archive location walk expects.
#if defined(_WIN64)
constexpr PeKind NATIVE_PE_KIND = PeKind::Pe32Plus;
#else
constexpr PeKind NATIVE_PE_KIND = PeKind::Pe32;
#endif

PeImage BuildPeImage(const std::vector<PeSection>& sections, PeKind kind = NATIVE_PE_KIND);
