// Little-endian field appenders for the packer's writers (archive headers, zip
// records, sample images). Every format the packer writes stores its integers low
// byte first, so one copy serves them all.
#pragma once

#include <cstdint>
#include <vector>

// Appends the low 16 bits of v, low byte first.
inline void Put16(std::vector<uint8_t>* out, uint32_t v) {
  out->push_back(static_cast<uint8_t>(v));
  out->push_back(static_cast<uint8_t>(v >> 8));
}

// Appends v as four bytes, low byte first.
inline void Put32(std::vector<uint8_t>* out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}
