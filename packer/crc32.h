// CRC-32 (IEEE 802.3, reflected, initial value and final inversion all ones), as
// RAR 2.0 stores it for file data and, cut to 16 bits, for headers. One plain
// function so that any tool of the packer can checksum without pulling in more.
#pragma once

#include <cstddef>
#include <cstdint>

// Continues a CRC-32: pass 0 to start, and the previous result to go on.
uint32_t Crc32(const void* data, size_t size, uint32_t previous = 0);
