// A small writer of zip archives with stored (uncompressed) entries, the form of
// the game's .pk3 packages in the sample mod. Entries carry a fixed time stamp so
// the same entries always give the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct ZipCentralEntry {
  std::string name;       // entry name with forward slashes
  uint32_t crc;           // CRC-32 of the data
  uint32_t size;          // data size (stored: packed and unpacked alike)
  uint32_t local_offset;  // offset of the entry's local header
};

struct ZipWriter {
  std::vector<uint8_t> bytes;            // local headers and data written so far
  std::vector<ZipCentralEntry> central;  // one record per entry, for the directory
};

// DOS date and time written into every entry: 2026-06-01 12:00:00.
constexpr uint16_t ZIP_FIXED_TIME = (12 << 11);
constexpr uint16_t ZIP_FIXED_DATE = ((2026 - 1980) << 9) | (6 << 5) | 1;

// Appends one stored entry. Names must be shorter than 65536 bytes.
void ZipAddStored(ZipWriter* zip, const std::string& name, const std::vector<uint8_t>& data);
// Appends the central directory and its end record; returns the finished archive.
std::vector<uint8_t> ZipFinish(ZipWriter* zip);
