// Prefix codes as the RAR 2.0 decoder builds them: lengths limited to 15 bits,
// canonical codes (shorter first, then by symbol), bits sent most significant
// first. Also the bit writer every encoder of the packer shares.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr int CODE_LENGTH_LIMIT = 15;

// Optimal code lengths for the given frequencies, none above limit (package-merge).
// A lone used symbol gets length 1, unused symbols 0.
void BuildCodeLengths(const uint32_t* freqs, size_t count, int limit, uint8_t* lengths);

// Canonical codes for lengths (0 = no code); codes[i] holds lengths[i] bits.
void BuildCanonicalCodes(const uint8_t* lengths, size_t count, uint16_t* codes);

// Bits that a block of symbols with these frequencies costs under these lengths.
uint64_t CodedBits(const uint32_t* freqs, const uint8_t* lengths, size_t count);

// Appends bits to a byte vector, most significant bit of each byte first. Bits are
// gathered into whole 32-bit words before they go out: one append per four bytes
// instead of one per byte, on a path taken for every symbol of the payload.
struct BitWriter {
  std::vector<uint8_t>* out = nullptr;  // destination; bytes are appended
  uint64_t accumulator = 0;             // pending bits, right-aligned
  int pending = 0;                      // number of pending bits, < 32 between calls

  explicit BitWriter(std::vector<uint8_t>* destination) : out(destination) {}
  // Writes the low count bits of value (count 0..32).
  void Put(uint32_t value, int count) {
    // pending < 32 and count <= 32, so the 64-bit accumulator never overflows.
    accumulator = (accumulator << count) | (value & ((count == 32) ? 0xFFFFFFFFu : ((1u << count) - 1)));
    pending += count;
    if (pending >= 32) {
      pending -= 32;
      const uint32_t word = static_cast<uint32_t>(accumulator >> pending);
      const uint8_t bytes[4] = {static_cast<uint8_t>(word >> 24), static_cast<uint8_t>(word >> 16),
                                static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word)};
      out->insert(out->end(), bytes, bytes + 4);
      accumulator &= (1ull << pending) - 1;
    }
  }
  // Pads with zero bits to the next byte boundary and writes out every pending byte.
  void Flush() {
    if (pending % 8 != 0) Put(0, 8 - pending % 8);
    while (pending > 0) {
      pending -= 8;
      out->push_back(static_cast<uint8_t>(accumulator >> pending));
    }
    accumulator = 0;
  }
  // Bits written so far.
  uint64_t BitCount() const { return out->size() * 8ull + static_cast<uint64_t>(pending); }
};
