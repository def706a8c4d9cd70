// Hash-chain match search and lazy parsing. Candidates are scored by the bits they
// save against sending their bytes as literals, with the decoder's history taken
// into account, so a shorter match at a recorded distance can win over a longer
// one at a new distance.
#include "packer/lz_match.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr int HASH_BITS_MAX = 17;
constexpr int HASH_BITS_MIN = 10;
// Chain slots are reused by position modulo their count. One window's worth is
// enough: a search at pos walks only candidates c with pos - c <= the window, and
// every position inserted so far is below pos, so slot c was last written by c.
constexpr size_t CHAIN_MAX = LZ_WINDOW_BYTES;

// Chain slots: the next power of two above the data (no slot is ever reused then),
// at most a window (or twice the farthest distance looked for); small entries do not
// pay for a large table.
size_t ChainSize(size_t size, uint32_t max_distance) {
  size_t n = 4096;
  while (n < size && n < CHAIN_MAX && n < 2 * size_t{max_distance}) n *= 2;
  return n;
}

// Hash and pair tables grow with the data up to their full size: every entry of a
// non-solid archive gets a parser of its own, and clearing large tables for small
// files would cost more than parsing them.
int TableBits(size_t size, int most) {
  int bits = HASH_BITS_MIN;
  while (bits < most && (size_t{1} << bits) < size) ++bits;
  return bits;
}

inline uint32_t Pair(const uint8_t* p) { return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8); }
}  // namespace

LzLevel LevelSettings(int level) {
  switch (level) {
    case 1: return LzLevel{4, 0, 16, 8, 0, true, LZ_MAX_DISTANCE, 17, 4};
    case 2: return LzLevel{6, 1, 32, 12, 12, true, LZ_MAX_DISTANCE, 17, 4};
    case 3: return LzLevel{32, 1, 96, 24, 48, false, LZ_MAX_DISTANCE, 17, 4};
    case 4: return LzLevel{96, 2, 192, 64, 128, false};
    default: return LzLevel{256, 2, 260, 128, 260, false};
  }
}

LzParser::LzParser(const uint8_t* data, size_t size, const LzLevel& level)
    : data_(data),
      size_(size),
      level_(level),
      hash_shift_(32 - TableBits(size, std::min(level.hash_bits, HASH_BITS_MAX))),
      pair_shift_(32 - TableBits(size, 16)),
      head_(size_t{1} << (32 - hash_shift_), -1),
      // Left unset: a slot is only read for a position already inserted, which wrote
      // it, and wraps only past the longest distance (see ChainSize).
      chain_(std::make_unique_for_overwrite<int32_t[]>(ChainSize(size, level.max_distance))),
      pair_(size_t{1} << (32 - pair_shift_), -1),
      chain_mask_(ChainSize(size, level.max_distance) - 1) {
  DefaultPrices(&prices_);
}

uint32_t LzParser::Hash(const uint8_t* p) const {
  uint32_t v;
  if (level_.hash4) {
    std::memcpy(&v, p, 4);
  } else {
    v = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16);
  }
  return (v * 2654435761u) >> hash_shift_;
}

uint32_t LzParser::PairSlot(const uint8_t* p) const {
  // With all 16 bits the slot is the pair itself; fewer bits hash it (callers check the bytes).
  return pair_shift_ == 16 ? Pair(p) : (Pair(p) * 2654435761u) >> pair_shift_;
}

void LzParser::Insert(size_t pos) {
  if (pos + 1 < size_) pair_[PairSlot(data_ + pos)] = static_cast<int32_t>(pos);
  if (pos + (level_.hash4 ? 3 : 2) >= size_) return;
  const uint32_t h = Hash(data_ + pos);
  chain_[pos & chain_mask_] = head_[h];
  head_[h] = static_cast<int32_t>(pos);
}

void LzParser::Skip(size_t begin, size_t end) {
  (void)begin;
  // One position in skip_step: a long match into these bytes is still found from
  // one of that many neighbouring starts, with fewer (cache-missing) table updates.
  for (; inserted_ < end; ++inserted_)
    if (inserted_ % level_.skip_step == 0) Insert(inserted_);
}

uint32_t LzParser::MatchLength(size_t pos, size_t candidate, size_t limit) const {
  const uint8_t* a = data_ + pos;
  const uint8_t* b = data_ + candidate;
  size_t n = 0;
  // Word compares stay inside [pos, pos + limit), which the caller keeps within the data.
  while (n + 8 <= limit) {
    uint64_t x, y;
    std::memcpy(&x, a + n, 8);
    std::memcpy(&y, b + n, 8);
    if (x != y) return static_cast<uint32_t>(n + (__builtin_ctzll(x ^ y) >> 3));
    n += 8;
  }
  while (n < limit && a[n] == b[n]) ++n;
  return static_cast<uint32_t>(n);
}

void LzParser::Consider(const LzHistory& history, size_t pos, uint32_t length, uint32_t distance,
                        Candidate* best) const {
  (void)pos;
  const uint32_t longest = 258 + NewDistanceBonus(distance);
  if (length > longest) length = longest;
  const uint32_t price = ChooseMatchCommand(history, length, distance, prices_, nullptr);
  if (price >= PRICE_ABSENT) return;
  const int64_t gain = static_cast<int64_t>(length) * literal_price_ - static_cast<int64_t>(price);
  if (gain > best->gain || (gain == best->gain && best->distance != 0 && length > best->length)) {
    best->length = length;
    best->distance = distance;
    best->gain = gain;
  }
}

LzParser::Candidate LzParser::Best(size_t pos, size_t end, size_t floor, const LzHistory& history) {
  while (inserted_ < pos) Insert(inserted_++);
  Candidate best;
  const size_t room = end - pos;
  if (room < 2) return best;
  const size_t reach = std::min<size_t>(pos - floor, level_.max_distance);
  const size_t limit = std::min<size_t>(room, LZ_MAX_LENGTH);

  // Recorded distances first: they are the cheapest to send.
  for (int j = 0; j < 4; ++j) {
    const uint32_t d = history.Recent(j);
    if (d == 0 || d > reach) continue;
    const uint32_t len = MatchLength(pos, pos - d, limit);
    if (len < 2) continue;
    Consider(history, pos, len, d, &best);
    if (j == 0 && history.repeat_length >= 2 && len > history.repeat_length)
      Consider(history, pos, history.repeat_length, d, &best);
  }

  // Two-byte matches at short distances.
  if (pos + 1 < size_) {
    const int32_t p = pair_[PairSlot(data_ + pos)];
    if (p >= 0 && static_cast<size_t>(p) >= floor && pos - static_cast<size_t>(p) <= 256 &&
        static_cast<size_t>(p) < pos && data_[p] == data_[pos] && data_[p + 1] == data_[pos + 1])
      Consider(history, pos, 2, static_cast<uint32_t>(pos - static_cast<size_t>(p)), &best);
  }

  // Hash chain.
  if (room >= 3 && pos + (level_.hash4 ? 3 : 2) < size_) {
    int32_t candidate = head_[Hash(data_ + pos)];
    uint32_t longest = std::max<uint32_t>(best.length, 2);
    int depth = longest >= level_.good_length ? level_.chain_depth / 4 : level_.chain_depth;
    for (; depth > 0 && candidate >= 0 && longest < limit; --depth) {
      const size_t c = static_cast<size_t>(candidate);
      if (c >= pos) break;
      const size_t d = pos - c;
      if (d > reach || c < floor) break;
      // A farther candidate only helps if it is longer: it must agree at the current
      // length and in its first bytes (hash collisions fail the second test).
      if (data_[c + longest] == data_[pos + longest] && data_[c] == data_[pos] && data_[c + 1] == data_[pos + 1]) {
        const uint32_t len = MatchLength(pos, c, limit);
        if (len > longest) {
          longest = len;
          Consider(history, pos, len, static_cast<uint32_t>(d), &best);
          if (len >= level_.nice_length) break;
          if (len >= level_.good_length && depth > level_.chain_depth / 4) depth = level_.chain_depth / 4;
        }
      }
      candidate = chain_[c & chain_mask_];
    }
  }
  return best;
}

size_t LzParser::Parse(size_t begin, size_t stop, size_t end, size_t floor, LzHistory* history,
                       std::vector<LzToken>* out) {
  size_t pos = begin;
  Candidate current = pos < end ? Best(pos, end, floor, *history) : Candidate{};
  while (pos < stop) {
    if (current.distance == 0 || current.gain <= 0) {
      out->push_back(LzToken{data_[pos], 0});
      ++pos;
      if (pos < stop) current = Best(pos, end, floor, *history);
      continue;
    }
    if (level_.lazy_steps > 0 && current.length < level_.lazy_length && pos + 1 < end) {
      // A literal leaves the history as it is, so the next position sees the same one.
      const Candidate next = Best(pos + 1, end, floor, *history);
      if (next.gain > current.gain) {
        out->push_back(LzToken{data_[pos], 0});
        ++pos;
        current = next;
        continue;
      }
      if (level_.lazy_steps > 1 && pos + 2 < end && next.length < level_.lazy_length) {
        const Candidate after = Best(pos + 2, end, floor, *history);
        if (after.gain > current.gain + literal_price_ / 2 && after.gain > next.gain) {
          out->push_back(LzToken{data_[pos], 0});
          out->push_back(LzToken{data_[pos + 1], 0});
          pos += 2;
          current = after;
          continue;
        }
      }
    }
    out->push_back(LzToken{current.length, current.distance});
    history->Record(current.length, current.distance);
    pos += current.length;
    if (pos < stop) current = Best(pos, end, floor, *history);
  }
  return pos;
}
