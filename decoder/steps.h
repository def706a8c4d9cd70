// Pieces shared by the LZ and audio steps: the 64-bit bit loads of the fast path,
// the window copy, and the step batches DecodeEntry runs between its checks.
// Internal to the decoder.
#pragma once

#include <cstdint>
#include <cstring>

#include "decoder/decoder.h"

// The most bits one LZ step can consume (15 + 5 + 15 + 16) and bytes it can produce.
constexpr uint32_t MAX_STEP_BITS = 51;
constexpr uint32_t MAX_STEP_BYTES = 260;
// An audio step is one symbol of at most 15 bits and one byte.
constexpr uint32_t MAX_AUDIO_STEP_BITS = 15;
constexpr uint32_t MAX_AUDIO_STEP_BYTES = 1;

inline uint32_t BitPosition(const DecoderState* d) {
  return static_cast<uint32_t>(d->byte_pos) * 8 + static_cast<uint32_t>(d->bit_pos);
}

inline void SetBitPosition(DecoderState* d, uint32_t pos) {
  d->byte_pos = static_cast<int32_t>(pos >> 3);
  d->bit_pos = static_cast<int32_t>(pos & 7);
}

// The 64 bits from bit position pos on, left-aligned; at least the first 57 are
// input bits. Safe up to byte 8191: the input carries 8 bytes of padding.
inline uint64_t LoadBits(const uint8_t* input, uint32_t pos) {
  uint64_t word;
  std::memcpy(&word, input + (pos >> 3), sizeof word);
  return __builtin_bswap64(word) << (pos & 7);
}

// Takes n (1..16) bits off the front of word.
inline uint32_t TakeWordBits(uint64_t* word, uint32_t* used, uint32_t n) {
  const uint32_t value = static_cast<uint32_t>(*word >> (64 - n));
  *word <<= n;
  *used += n;
  return value;
}

// Copies length bytes from distance back, with the byte-by-byte meaning: a
// distance below the length repeats the last distance bytes.
inline void CopyInWindow(uint8_t* window, uint32_t write_pos, uint32_t distance, uint32_t length) {
  uint8_t* dst = window + write_pos;
  if (distance >= 8 && distance <= write_pos && write_pos + length <= WINDOW_BYTES) {
    // Source before destination, no wrap, and every 8-byte chunk reads only bytes
    // that already hold their final value (distance >= 8). The closing chunk
    // overlaps the last one and rewrites equal bytes, so nothing past the match
    // is touched (the bytes ahead are still needed by window-sized distances).
    const uint8_t* src = dst - distance;
    if (length >= 8) {
      uint32_t i = 0;
      uint64_t chunk;
      for (; i + 8 <= length; i += 8) {
        std::memcpy(&chunk, src + i, 8);
        std::memcpy(dst + i, &chunk, 8);
      }
      if (i < length) {
        std::memcpy(&chunk, src + length - 8, 8);
        std::memcpy(dst + length - 8, &chunk, 8);
      }
    } else {
      for (uint32_t i = 0; i < length; ++i) dst[i] = src[i];
    }
    return;
  }
  if (distance == 1 && write_pos >= 1 && write_pos + length <= WINDOW_BYTES) {
    std::memset(dst, dst[-1], length);  // a run of the last byte
    return;
  }
  uint32_t to = write_pos;
  for (uint32_t i = 0; i < length; ++i) {
    window[to] = window[(to - distance) & WINDOW_MASK];
    to = (to + 1) & WINDOW_MASK;
  }
}

// Step batches: at most budget steps, ending early when the entry is complete or
// after a table reading. The caller has made the checks that come before a step.
void RunLzSteps(ExtractionContext* context, uint32_t budget);
void RunAudioSteps(ExtractionContext* context, uint32_t budget);
