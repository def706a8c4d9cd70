// The plain model of the decoder: each operation as the rules state it, in the
// order they state it, with nothing merged or skipped.
#include "decoder/tests/reference_decoder.h"

#include <cstdlib>
#include <cstring>

namespace {
// Length slot k gives kLengthBase[k] plus kLengthExtra[k] extra bits; callers add 2 or 3. For
// example, slot 9 has base 10 and one extra bit, giving 10..11 before the offset.
const uint32_t kLengthBase[28] = {0,  1,  2,  3,  4,  5,  6,  7,  8,   10,  12,  14,  16,  20,
                                  24, 28, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224};
const uint32_t kLengthExtra[28] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};
// Distances are base + 1 + extra bits. The last twelve slots take 16 bits each, so slot 47 reaches
// 983040 + 1 + 65535 = 1048576, the whole window.
const uint32_t kDistanceBase[48] = {
    0,      1,      2,      3,      4,      6,      8,      12,     16,     24,     32,     48,
    64,     96,     128,    192,    256,    384,    512,    768,    1024,   1536,   2048,   3072,
    4096,   6144,   8192,   12288,  16384,  24576,  32768,  49152,  65536,  98304,  131072, 196608,
    262144, 327680, 393216, 458752, 524288, 589824, 655360, 720896, 786432, 851968, 917504, 983040};
const uint32_t kDistanceExtra[48] = {0,  0,  0,  0,  1,  1,  2,  2,  3,  3,  4,  4,  5,  5,  6,  6,
                                     7,  7,  8,  8,  9,  9,  10, 10, 11, 11, 12, 12, 13, 13, 14, 14,
                                     15, 15, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16};
// Short distances are base + 1 + extra: slot 0 gives 1..4, and slot 7 gives 193..256.
const uint32_t kShortBase[8] = {0, 4, 8, 16, 32, 64, 128, 192};
const uint32_t kShortExtra[8] = {2, 2, 3, 4, 5, 6, 6, 6};
}  // namespace

// Every table gets 298 symbol slots, the size of the largest alphabet (main).
ReferenceDecoder::ReferenceDecoder() : window_(1048576, 0) {
  for (Table* t : {&level_, &main_, &distance_, &length_, &audio_[0], &audio_[1], &audio_[2], &audio_[3]}) {
    t->symbols.assign(298, 0);
  }
}

// Takes the smallest of count, packed_left_ and the bytes left in the vector. Whatever is read is
// added to both the run total and the entry total.
int32_t ReferenceDecoder::ReadPacked(uint8_t* to, int32_t count) {
  if (count == 0) return 0;
  int32_t n = count < packed_left_ ? count : packed_left_;
  const size_t available = packed_->size() - packed_next_;
  if (static_cast<size_t>(n) > available) n = static_cast<int32_t>(available);
  if (n <= 0) return 0;
  std::memcpy(to, packed_->data() + packed_next_, static_cast<size_t>(n));
  packed_next_ += static_cast<size_t>(n);
  packed_left_ -= n;
  total_read_ += n;
  entry_read_ += n;
  return n;
}

// The first fill loads up to 8192 bytes; a shorter read means the stream has ended.
void ReferenceDecoder::Refill(bool first) {
  if (first) {
    const int32_t got = ReadPacked(input_, 8192);
    fill_level_ = got;
    byte_pos_ = 0;
    valid_end_ = got;
    ended_ = got < 8192;
    return;
  }
  // Later fills keep the last 32 bytes at the front. Because 8160 is a multiple of 32, & 31 maps
  // positions 8160..8191 to the same byte in its new place.
  std::memmove(input_, input_ + 8160, 32);
  byte_pos_ = byte_pos_ & 31;
  const int32_t got = ReadPacked(input_ + 32, 8160);
  // kept counts how many of the moved 32 bytes were valid data. For example, valid_end_ 8170 gives
  // 10.
  int32_t kept = valid_end_ - 8160;
  if (kept < 0) kept = 0;
  if (kept > 32) kept = 32;
  if (got > 0) {
    fill_level_ = got + 32;
    valid_end_ = got + 32;
    ended_ = got < 8160;
  } else {
    fill_level_ = byte_pos_;
    valid_end_ = kept;
    ended_ = true;
  }
}

// Takes 24 bits from byte_pos_ and shifts out the bit_pos_ bits already consumed, returning the
// next 16. It reads two bytes past byte_pos_.
uint32_t ReferenceDecoder::Peek16() const {
  const uint32_t v = input_[byte_pos_] * 65536u + input_[byte_pos_ + 1] * 256u + input_[byte_pos_ + 2];
  return (v >> (8 - bit_pos_)) & 0xFFFF;
}

void ReferenceDecoder::Skip(int32_t n) {
  const int32_t t = bit_pos_ + n;
  byte_pos_ += t / 8;
  bit_pos_ = t % 8;
}

uint32_t ReferenceDecoder::Take(int32_t n) {
  const uint32_t v = Peek16() >> (16 - n);
  Skip(n);
  return v;
}

// Builds a canonical code. limit[l] is the end of all codes of length up to l, left-aligned in 16
// bits: with lengths {1,1}, limit[1] = 4 << 14 = 65536, capped to 0xFFFF. first[l] is where the
// symbols of length l start in symbols.
void ReferenceDecoder::Build(const uint8_t* lengths, uint32_t n, Table& t) {
  uint32_t count[16] = {};
  for (uint32_t i = 0; i < n; ++i) count[lengths[i] & 15] += 1;
  // Unused symbols (length 0) take no slots.
  count[0] = 0;
  t.limit[0] = 0;
  t.first[0] = 0;
  uint64_t big_n = 0;
  for (int l = 1; l <= 15; ++l) {
    big_n = 2 * (big_n + count[l]);
    uint64_t lim = big_n << (15 - l);
    t.limit[l] = lim > 0xFFFF ? 0xFFFF : static_cast<uint32_t>(lim);
    t.first[l] = t.first[l - 1] + count[l - 1];
  }
  uint32_t next[16];
  for (int l = 0; l < 16; ++l) next[l] = t.first[l];
  // Within one length, symbols are placed in order of symbol number.
  t.symbols.assign(298, 0);
  for (uint32_t i = 0; i < n; ++i) {
    if (lengths[i] != 0) {
      const uint32_t l = lengths[i] & 15;
      t.symbols[next[l]] = i;
      next[l] += 1;
    }
  }
  t.symbol_count = n;
}

uint32_t ReferenceDecoder::Decode(const Table& t) {
  // Clearing the low bit keeps v at 65534 or below, so it stays under a limit capped at 0xFFFF.
  const uint32_t v = Peek16() & ~1u;
  uint32_t l = 15;
  for (uint32_t k = 1; k <= 14; ++k) {
    if (v < t.limit[k]) {
      l = k;
      break;
    }
  }
  Skip(static_cast<int32_t>(l));
  // The offset past the shorter codes is scaled down to length l. With lengths {1,1} and v 0x8000,
  // the index is (0x8000 >> 15) = 1, giving symbol 1.
  uint32_t index = t.first[l] + ((v - t.limit[l - 1]) >> (16 - l));
  // An index beyond the alphabet, as an incomplete code can produce, decodes as symbol 0.
  if (index >= t.symbol_count) index = 0;
  return t.symbols[index];
}

void ReferenceDecoder::ReadTables() {
  if (byte_pos_ > 8167) Refill(false);
  const uint32_t h = Peek16();
  audio_mode_ = (h >> 15) & 1;
  if (((h >> 14) & 1) == 0) std::memset(saved_, 0, sizeof saved_);
  Skip(2);
  uint32_t size = 374;
  if (audio_mode_) {
    channels_in_use_ = static_cast<int32_t>((h >> 12) & 3) + 1;
    if (current_ >= channels_in_use_) current_ = 0;
    Skip(2);
    size = 257 * static_cast<uint32_t>(channels_in_use_);
  }
  uint8_t level[19];
  for (int i = 0; i < 19; ++i) {
    level[i] = static_cast<uint8_t>(Peek16() >> 12);
    Skip(4);
  }
  Build(level, 19, level_);
  uint8_t fresh[1028];
  std::memcpy(fresh, saved_, sizeof fresh);  // positions past size keep their saved lengths
  uint32_t i = 0;
  while (i < size) {
    if (byte_pos_ > 8187) Refill(false);
    const uint32_t s = Decode(level_);
    if (s <= 15) {
      // Symbols 0..15 are added mod 16 to the saved length: saved 14 plus 5 gives 3.
      fresh[i] = static_cast<uint8_t>((saved_[i] + s) & 15);
      i += 1;
    } else if (s == 16) {
      // Symbol 16 repeats the previous length 3..6 times, giving 0 at position 0. Symbol 17 writes
      // 3..10 zeros and symbol 18 writes 11..138. Every run is clipped at size.
      uint32_t r = Take(2) + 3;
      while (r > 0 && i < size) {
        fresh[i] = i == 0 ? 0 : fresh[i - 1];
        i += 1;
        r -= 1;
      }
    } else {
      uint32_t r = s == 17 ? Take(3) + 3 : Take(7) + 11;
      while (r > 0 && i < size) {
        fresh[i] = 0;
        i += 1;
        r -= 1;
      }
    }
  }
  if (audio_mode_) {
    for (int c = 0; c < channels_in_use_; ++c) Build(fresh + 257 * c, 257, audio_[c]);
  } else {
    Build(fresh, 298, main_);
    Build(fresh + 298, 48, distance_);
    Build(fresh + 346, 28, length_);
  }
  // All 1028 lengths are saved, including positions past size, which keep their old values.
  std::memcpy(saved_, fresh, sizeof saved_);
}

// After the last step, one more symbol is decoded, but only if at least five loaded bytes follow
// the position. A table-switch symbol (256 in audio, 269 in LZ) is read now, so the next solid
// entry starts with those tables.
void ReferenceDecoder::TrailingTables() {
  if (fill_level_ < byte_pos_ + 5) return;
  if (audio_mode_) {
    if (Decode(audio_[current_]) == 256) ReadTables();
  } else {
    if (Decode(main_) == 269) ReadTables();
  }
}

// Bytes are copied one at a time, so an overlapping match repeats itself. The unsigned wrap of
// write_pos_ - distance stays correct mod 1048576. Distance 1048576 reads the byte one window
// earlier, and distance 0 reads the byte already in place.
void ReferenceDecoder::Copy(uint32_t distance, uint32_t length) {
  for (uint32_t i = 0; i < length; ++i) {
    window_[write_pos_ % 1048576] = window_[(write_pos_ - distance) % 1048576];
    write_pos_ = (write_pos_ + 1) % 1048576;
  }
}

// Appends the bytes from flush_pos_ to write_pos_, in two pieces when the position has wrapped. A
// report is made once more than 131072 bytes follow the last one. A negative answer aborts, but
// not on the final flush.
bool ReferenceDecoder::Flush(bool final) {
  if (!write_) {
    flush_pos_ = write_pos_;
    return false;
  }
  uint32_t n;
  if (write_pos_ < flush_pos_) {
    out_->insert(out_->end(), window_.begin() + flush_pos_, window_.end());
    out_->insert(out_->end(), window_.begin(), window_.begin() + write_pos_);
    n = 1048576 - flush_pos_ + write_pos_;
  } else {
    out_->insert(out_->end(), window_.begin() + flush_pos_, window_.begin() + write_pos_);
    n = write_pos_ - flush_pos_;
  }
  entry_written_ = static_cast<int32_t>(static_cast<uint32_t>(entry_written_) + n);
  total_written_ = static_cast<int32_t>(static_cast<uint32_t>(total_written_) + n);
  if (static_cast<int32_t>(static_cast<uint32_t>(total_written_) - static_cast<uint32_t>(last_reported_)) > 131072) {
    const ReferenceProgress p{total_read_, entry_read_, total_written_, entry_written_};
    reports.push_back(p);
    const int32_t r = on_progress ? on_progress(p) : 0;
    if (!final) {
      if (r < 0) {
        abort_ = true;
        return true;
      }
      last_reported_ = total_written_;
    } else {
      last_reported_ = total_written_;
    }
  }
  flush_pos_ = write_pos_;
  return false;
}

// Symbols 0..255 are literals, 256 repeats the last match, 257..260 pick from the history,
// 261..268 are short matches, 269 reads new tables and 270..297 are matches. Literals change
// neither the repeat values nor the history.
void ReferenceDecoder::LzStep() {
  const uint32_t s = Decode(main_);
  uint32_t length = 0, distance = 0;
  if (s <= 255) {
    window_[write_pos_] = static_cast<uint8_t>(s);
    write_pos_ += 1;
    unpacked_left_ -= 1;
    return;
  }
  if (s == 269) {
    ReadTables();
    return;
  }
  if (s == 256) {
    length = repeat_length_;
    distance = repeat_distance_;
  } else if (s <= 260) {
    // Since 256 is 0 mod 4, symbol 257 selects the newest entry, history_count_ - 1, and 260 the
    // oldest.
    distance = history_[(history_count_ - s) & 3];
    const uint32_t k = Decode(length_);
    length = kLengthBase[k] + 2 + (kLengthExtra[k] ? Take(static_cast<int32_t>(kLengthExtra[k])) : 0);
    if (distance >= 262144) length += 1;
    if (distance >= 8192) length += 1;
    if (distance >= 257) length += 1;
  } else if (s <= 268) {
    const uint32_t k = s - 261;
    distance = kShortBase[k] + 1 + Take(static_cast<int32_t>(kShortExtra[k]));
    length = 2;
  } else {
    const uint32_t k = s - 270;
    length = kLengthBase[k] + 3 + (kLengthExtra[k] ? Take(static_cast<int32_t>(kLengthExtra[k])) : 0);
    const uint32_t d = Decode(distance_);
    distance = kDistanceBase[d] + 1 + (kDistanceExtra[d] ? Take(static_cast<int32_t>(kDistanceExtra[d])) : 0);
    if (distance >= 262144) length += 1;
    if (distance >= 8192) length += 1;
  }
  // Every match, including repeats, is recorded. A first repeat in a non-solid entry copies 0
  // bytes and records distance 0.
  repeat_length_ = length;
  repeat_distance_ = distance;
  history_[history_count_ & 3] = distance;
  history_count_ += 1;
  // unpacked_left_ may go negative; the whole match is still copied, and the entry loop then ends.
  unpacked_left_ -= static_cast<int32_t>(length);
  Copy(distance, length);
}

// Output is the prediction minus the symbol, mod 256. The prediction is 8 times the previous byte
// plus weighted step terms and the step of the last decoded byte on any channel. On a fresh
// channel, symbol 0 gives 0.
uint8_t ReferenceDecoder::Predict(uint32_t symbol) {
  Channel& c = channel_[current_];
  const int32_t s = static_cast<int32_t>(symbol);
  c.count += 1;
  c.term[3] = c.term[2];
  c.term[2] = c.term[1];
  c.term[1] = c.last_step - c.term[0];
  c.term[0] = c.last_step;
  const int32_t p = 8 * c.prev_byte + c.weight[0] * c.term[0] + c.weight[1] * c.term[1] + c.weight[2] * c.term[2] +
                    c.weight[3] * c.term[3] + c.weight[4] * shared_step_;
  const int32_t prediction = (p >> 3) & 255;
  const int32_t value = prediction - s;
  const int32_t out = value & 255;
  // Each error sum scores the symbol's error if one weight were moved by one in one direction.
  // Every 32 bytes, the lowest sum picks the weight to adjust; on a tie, the lower index wins, and
  // index 0 leaves the weights unchanged. Weights stay within -17..16.
  const int32_t e = 8 * (s >= 128 ? s - 256 : s);
  const int32_t t0 = c.term[0], t1 = c.term[1], t2 = c.term[2], t3 = c.term[3], sh = shared_step_;
  c.error_sum[0] += std::abs(e);
  c.error_sum[1] += std::abs(e - t0);
  c.error_sum[2] += std::abs(e + t0);
  c.error_sum[3] += std::abs(e - t1);
  c.error_sum[4] += std::abs(e + t1);
  c.error_sum[5] += std::abs(e - t2);
  c.error_sum[6] += std::abs(e + t2);
  c.error_sum[7] += std::abs(e - t3);
  c.error_sum[8] += std::abs(e + t3);
  c.error_sum[9] += std::abs(e - sh);
  c.error_sum[10] += std::abs(e + sh);
  int32_t step = (out - c.prev_byte) & 255;
  if (step >= 128) step -= 256;
  c.last_step = step;
  shared_step_ = step;
  c.prev_byte = out;
  if (c.count % 32 == 0) {
    int k = 0;
    for (int i = 1; i <= 10; ++i) {
      if (c.error_sum[i] < c.error_sum[k]) k = i;
    }
    for (int i = 0; i <= 10; ++i) c.error_sum[i] = 0;
    switch (k) {
      case 1: if (c.weight[0] >= -16) c.weight[0] -= 1; break;
      case 2: if (c.weight[0] < 16) c.weight[0] += 1; break;
      case 3: if (c.weight[1] >= -16) c.weight[1] -= 1; break;
      case 4: if (c.weight[1] < 16) c.weight[1] += 1; break;
      case 5: if (c.weight[2] >= -16) c.weight[2] -= 1; break;
      case 6: if (c.weight[2] < 16) c.weight[2] += 1; break;
      case 7: if (c.weight[3] >= -16) c.weight[3] -= 1; break;
      case 8: if (c.weight[3] < 16) c.weight[3] += 1; break;
      case 9: if (c.weight[4] >= -16) c.weight[4] -= 1; break;
      case 10: if (c.weight[4] < 16) c.weight[4] += 1; break;
      default: break;
    }
  }
  return static_cast<uint8_t>(out);
}

void ReferenceDecoder::AudioStep() {
  const uint32_t s = Decode(audio_[current_]);
  if (s == 256) {
    ReadTables();
    return;
  }
  window_[write_pos_] = Predict(s);
  write_pos_ += 1;
  // Channels take bytes in turn, round robin.
  current_ += 1;
  if (current_ == channels_in_use_) current_ = 0;
  unpacked_left_ -= 1;
}

// A position exactly at the end of the valid bytes is not yet past it.
bool ReferenceDecoder::PastEnd() const {
  return ended_ && byte_pos_ * 8 + bit_pos_ > valid_end_ * 8;
}

ReferenceResult ReferenceDecoder::Decode(const ReferenceEntry& entry) {
  ReferenceResult result;
  packed_ = &entry.packed;
  packed_next_ = 0;
  packed_left_ = static_cast<int32_t>(entry.packed.size());
  entry_read_ = 0;
  entry_written_ = 0;
  unpacked_left_ = entry.unpacked_size;
  write_ = entry.write;
  out_ = &result.output;
  abort_ = false;

  byte_pos_ = 0;
  bit_pos_ = 0;
  // A solid entry keeps the window, the positions, the history, the predictor channels and the
  // tables.
  if (!entry.solid) {
    current_ = 0;
    shared_step_ = 0;
    for (Channel& c : channel_) c = Channel();
    for (uint32_t& h : history_) h = 0;
    std::memset(saved_, 0, sizeof saved_);
    history_count_ = repeat_distance_ = repeat_length_ = write_pos_ = flush_pos_ = 0;
    std::fill(window_.begin(), window_.end(), 0);
  }
  Refill(true);
  if (!entry.solid) ReadTables();
  // Subtracting 1 makes the loop run while bytes remain: a size of 0 gives -1, so no step is made.
  unpacked_left_ = unpacked_left_ < 0 ? -1 : unpacked_left_ - 1;
  entry_written_ = 0;
  entry_read_ = 0;
  bool stepped = false;
  while (unpacked_left_ >= 0) {
    write_pos_ = write_pos_ % 1048576;
    if (byte_pos_ > 8162) Refill(false);
    // A step writes at most 260 bytes (slot 27 with every extra bit set, plus 2). Flushing once
    // fewer than 270 bytes remain before flush_pos_ keeps unwritten output from being overwritten.
    if (flush_pos_ != write_pos_ && ((flush_pos_ - write_pos_) % 1048576) < 270) {
      if (Flush(false)) {
        result.aborted = true;
        return result;
      }
    }
    if (PastEnd()) {
      result.data_ended = true;
      break;
    }
    if (audio_mode_) {
      AudioStep();
    } else {
      LzStep();
    }
    stepped = true;
  }
  // The last step may itself have run past the data.
  if (!result.data_ended && stepped && PastEnd()) result.data_ended = true;
  if (!result.data_ended) TrailingTables();
  // The final flush ignores a negative answer.
  Flush(true);
  return result;
}
