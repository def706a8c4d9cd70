// Hand-built RAR 2.0 packed data for tests and benchmarks: an MSB-first bit writer,
// canonical prefix codes for given code lengths, table headers, and the LZ
// commands in their coded form. Header-only so benchmarks can use it without the
// test libraries.
#pragma once

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <utility>
#include <vector>

// ---- bits ----------------------------------------------------------------------

class BitWriter {
 public:
  // Appends the low n bits of value (n <= 32), most significant first.
  void Put(uint32_t value, uint32_t n) {
    for (uint32_t i = n; i > 0; --i) PutBit((value >> (i - 1)) & 1);
  }
  void PutBit(uint32_t bit) {
    if (bit_count_ % 8 == 0) bytes_.push_back(0);
    if (bit) bytes_.back() |= static_cast<uint8_t>(0x80 >> (bit_count_ % 8));
    ++bit_count_;
  }
  // The bytes so far, the last one padded with zero bits.
  const std::vector<uint8_t>& bytes() const { return bytes_; }
  uint64_t bit_count() const { return bit_count_; }

 private:
  std::vector<uint8_t> bytes_;  // written bytes, the last one possibly partial
  uint64_t bit_count_ = 0;      // bits written
};

// ---- prefix codes --------------------------------------------------------------

// Canonical code for the given lengths: codes of one length are consecutive in
// symbol order, shorter codes come first (the assignment the decoder expects).
class PrefixCode {
 public:
  PrefixCode() = default;
  explicit PrefixCode(std::vector<uint8_t> lengths) : lengths_(std::move(lengths)), codes_(lengths_.size(), 0) {
    uint32_t count[16] = {};
    for (uint8_t l : lengths_) ++count[l & 15];
    count[0] = 0;
    uint32_t next[16] = {};
    uint32_t code = 0;
    for (int l = 1; l <= 15; ++l) {
      code = (code + count[l - 1]) << 1;
      next[l] = code;
    }
    for (size_t i = 0; i < lengths_.size(); ++i) {
      if (lengths_[i] != 0) codes_[i] = next[lengths_[i]]++;
    }
  }
  void Put(BitWriter& w, uint32_t symbol) const {
    if (symbol >= lengths_.size() || lengths_[symbol] == 0) throw std::logic_error("symbol without a code");
    w.Put(codes_[symbol], lengths_[symbol]);
  }
  const std::vector<uint8_t>& lengths() const { return lengths_; }

 private:
  std::vector<uint8_t> lengths_;  // code length of each symbol, 0 for none
  std::vector<uint32_t> codes_;   // the code of each symbol, right-aligned
};

// Lengths of a complete code over n symbols: the first ones one bit shorter than
// the rest, as flat as a complete code can be.
inline std::vector<uint8_t> FlatLengths(uint32_t n) {
  uint32_t bits = 0;
  while ((1u << bits) < n) ++bits;
  const uint32_t short_codes = (1u << bits) - n;  // symbols that keep bits - 1
  std::vector<uint8_t> lengths(n, static_cast<uint8_t>(bits));
  for (uint32_t i = 0; i < short_codes; ++i) lengths[i] = static_cast<uint8_t>(bits - 1);
  return lengths;
}

// Huffman code lengths of at most max_length bits for the given frequencies; a
// symbol of frequency 0 gets no code, a lone symbol gets 1 bit. Frequencies are
// halved until the longest code fits.
inline std::vector<uint8_t> HuffmanLengths(std::vector<uint64_t> freq, uint32_t max_length = 15) {
  const size_t n = freq.size();
  std::vector<uint8_t> lengths(n, 0);
  for (;;) {
    std::vector<std::pair<uint64_t, int>> heap;  // (weight, node), min-heap by weight
    std::vector<int> parent;
    for (size_t i = 0; i < n; ++i) {
      if (freq[i] == 0) continue;
      heap.emplace_back(freq[i], static_cast<int>(parent.size()));
      parent.push_back(-1);
    }
    std::vector<size_t> symbol_of_leaf;
    for (size_t i = 0; i < n; ++i) {
      if (freq[i] != 0) symbol_of_leaf.push_back(i);
    }
    if (symbol_of_leaf.empty()) return lengths;
    if (symbol_of_leaf.size() == 1) {
      lengths[symbol_of_leaf[0]] = 1;
      return lengths;
    }
    const size_t leaves = parent.size();
    auto greater = [](const auto& a, const auto& b) { return a.first > b.first; };
    std::make_heap(heap.begin(), heap.end(), greater);
    while (heap.size() > 1) {
      std::pop_heap(heap.begin(), heap.end(), greater);
      const auto a = heap.back();
      heap.pop_back();
      std::pop_heap(heap.begin(), heap.end(), greater);
      const auto b = heap.back();
      heap.pop_back();
      const int node = static_cast<int>(parent.size());
      parent.push_back(-1);
      parent[a.second] = node;
      parent[b.second] = node;
      heap.emplace_back(a.first + b.first, node);
      std::push_heap(heap.begin(), heap.end(), greater);
    }
    uint32_t longest = 0;
    for (size_t leaf = 0; leaf < leaves; ++leaf) {
      uint32_t depth = 0;
      for (int at = static_cast<int>(leaf); parent[at] != -1; at = parent[at]) ++depth;
      lengths[symbol_of_leaf[leaf]] = static_cast<uint8_t>(std::min<uint32_t>(depth, 255));
      longest = std::max(longest, depth);
    }
    if (longest <= max_length) return lengths;
    for (uint64_t& f : freq) {
      if (f != 0) f = (f + 1) / 2;
    }
  }
}

// ---- table headers ---------------------------------------------------------------

// The level code the helpers use: 13 symbols of 4 bits and 6 of 5 bits, complete.
inline std::vector<uint8_t> DefaultLevelLengths() {
  std::vector<uint8_t> lengths(19, 4);
  for (int i = 13; i < 19; ++i) lengths[i] = 5;
  return lengths;
}

// The first bits of a table reading: mode, delta flag, channel count for audio.
inline void PutTableHeader(BitWriter& w, bool audio, bool delta, uint32_t channels = 1) {
  w.PutBit(audio ? 1 : 0);
  w.PutBit(delta ? 1 : 0);
  if (audio) w.Put(channels - 1, 2);
}

// Nineteen 4-bit level lengths; returns the level code.
inline PrefixCode PutLevelLengths(BitWriter& w, const std::vector<uint8_t>& level = DefaultLevelLengths()) {
  for (uint8_t l : level) w.Put(l, 4);
  return PrefixCode(level);
}

// A whole table reading that codes lengths one symbol each (no runs). With delta,
// base holds the previous reading's lengths.
inline void PutTables(BitWriter& w, bool audio, uint32_t channels, const std::vector<uint8_t>& lengths,
                      const std::vector<uint8_t>* base = nullptr) {
  PutTableHeader(w, audio, base != nullptr, channels);
  const PrefixCode level = PutLevelLengths(w);
  for (size_t i = 0; i < lengths.size(); ++i) {
    const uint8_t previous = base != nullptr && i < base->size() ? (*base)[i] : 0;
    level.Put(w, static_cast<uint32_t>((lengths[i] - previous) & 15));
  }
}

// ---- LZ commands -----------------------------------------------------------------

namespace rar20 {
constexpr uint32_t LENGTH_BASE[28] = {0,  1,  2,  3,  4,  5,  6,  7,  8,   10,  12,  14,  16,  20,
                                      24, 28, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224};
constexpr uint32_t LENGTH_EXTRA[28] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,
                                       2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};
constexpr uint32_t SHORT_BASE[8] = {0, 4, 8, 16, 32, 64, 128, 192};
constexpr uint32_t SHORT_EXTRA[8] = {2, 2, 3, 4, 5, 6, 6, 6};

inline uint32_t DistanceExtra(uint32_t slot) {
  if (slot < 4) return 0;
  if (slot < 34) return (slot - 2) / 2;
  return 16;
}
inline uint32_t DistanceBase(uint32_t slot) {
  uint32_t base = 0;
  for (uint32_t i = 0; i < slot; ++i) base += 1u << DistanceExtra(i);
  return base;
}
}  // namespace rar20

// An LZ block in the making: the three codes and the commands coded with them.
struct LzBlockWriter {
  PrefixCode main;      // 298 symbols
  PrefixCode distance;  // 48 symbols
  PrefixCode length;    // 28 symbols

  // The 374 lengths of a table reading for these codes.
  std::vector<uint8_t> AllLengths() const {
    std::vector<uint8_t> all = main.lengths();
    all.insert(all.end(), distance.lengths().begin(), distance.lengths().end());
    all.insert(all.end(), length.lengths().begin(), length.lengths().end());
    return all;
  }
  void Literal(BitWriter& w, uint8_t byte) const { main.Put(w, byte); }
  void Repeat(BitWriter& w) const { main.Put(w, 256); }
  void NewTables(BitWriter& w) const { main.Put(w, 269); }

  // Symbol 270..297 with slot and extra bits for a coded length of 3..258 (the
  // length before the distance increments) and a distance of 1..1048576.
  void Match(BitWriter& w, uint32_t coded_length, uint32_t distance_value) const {
    const uint32_t k = LengthSlot(coded_length - 3);
    main.Put(w, 270 + k);
    if (rar20::LENGTH_EXTRA[k] != 0) w.Put(coded_length - 3 - rar20::LENGTH_BASE[k], rar20::LENGTH_EXTRA[k]);
    uint32_t slot = 47;
    while (rar20::DistanceBase(slot) + 1 > distance_value) --slot;
    distance.Put(w, slot);
    const uint32_t extra = rar20::DistanceExtra(slot);
    if (extra != 0) w.Put(distance_value - 1 - rar20::DistanceBase(slot), extra);
  }
  // The actual length such a match produces.
  static uint32_t MatchLength(uint32_t coded_length, uint32_t distance_value) {
    return coded_length + (distance_value >= 0x40000 ? 1 : 0) + (distance_value >= 0x2000 ? 1 : 0);
  }
  // Symbol 257 + age (0 the most recent) and a coded length of 2..257.
  void Recorded(BitWriter& w, uint32_t age, uint32_t coded_length) const {
    main.Put(w, 257 + age);
    const uint32_t k = LengthSlot(coded_length - 2);
    length.Put(w, k);
    if (rar20::LENGTH_EXTRA[k] != 0) w.Put(coded_length - 2 - rar20::LENGTH_BASE[k], rar20::LENGTH_EXTRA[k]);
  }
  // Symbol 261..268: a 2-byte match at distance 1..256.
  void Short(BitWriter& w, uint32_t distance_value) const {
    uint32_t k = 7;
    while (rar20::SHORT_BASE[k] + 1 > distance_value) --k;
    main.Put(w, 261 + k);
    w.Put(distance_value - 1 - rar20::SHORT_BASE[k], rar20::SHORT_EXTRA[k]);
  }

  static uint32_t LengthSlot(uint32_t value) {
    uint32_t k = 27;
    while (rar20::LENGTH_BASE[k] > value) --k;
    return k;
  }
};

// Codes where every symbol of every LZ table has a code.
inline LzBlockWriter FlatLzBlock() {
  return LzBlockWriter{PrefixCode(FlatLengths(298)), PrefixCode(FlatLengths(48)), PrefixCode(FlatLengths(28))};
}
