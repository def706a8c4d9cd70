// The LZ parser: hash chains over a 1 MiB window (plus a table of the last place
// of every byte pair for two-byte matches), the decoder's history mirrored so that
// recorded distances and repeats are tried first, and greedy or lazy choice by
// price. One parser serves a whole stream: in a solid archive its tables carry
// over from entry to entry, as the decoder's window does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "packer/lz_format.h"

// A parsed step: a literal (distance 0, length holds the byte) or a match.
// Four bytes, not eight: a stream keeps millions of them, and on a machine where
// fresh memory is slow to map that halves a visible cost.
struct LzToken {
  uint32_t length : 11;    // match length (at most 260), or the literal byte
  uint32_t distance : 21;  // 0 for a literal; at most 1,048,576
};
static_assert(LZ_MAX_LENGTH < (1u << 11) && LZ_MAX_DISTANCE < (1u << 21), "token fields hold every match");

struct LzLevel {
  int chain_depth;        // hash chain candidates looked at per position
  int lazy_steps;         // 0 greedy, 1 or 2: positions ahead tried before taking a match
  uint32_t nice_length;   // a match this long ends the search at once
  uint32_t good_length;   // once a match this long is found, only a quarter of the chain is searched
  uint32_t lazy_length;   // matches this long are taken without looking ahead
  bool hash4;             // chains link positions sharing 4 bytes (fewer, better candidates) instead of 3
  uint32_t max_distance = LZ_MAX_DISTANCE;  // farthest match looked for
  int hash_bits = 17;     // size of the hash table at most (smaller tables stay in the cache)
  uint32_t skip_step = 1; // Skip enters one position in this many (fewer table updates, fewer matches found)
};
LzLevel LevelSettings(int level);

class LzParser {
 public:
  // data: the whole stream (all entries of a solid archive, or one entry), kept by the caller.
  LzParser(const uint8_t* data, size_t size, const LzLevel& level);

  // Parses from begin until at least stop, appending tokens to out, and returns the
  // position reached (stop, or a little past it when the last match goes on).
  // Matches never reach before floor (the start of the window the decoder has) nor
  // past end (an entry's last byte ends a step). history is the decoder's and is
  // advanced by every match.
  size_t Parse(size_t begin, size_t stop, size_t end, size_t floor, LzHistory* history, std::vector<LzToken>* out);
  // Makes [begin, end) known to later matches without producing tokens (audio bytes);
  // at the fast levels one position in four enters the tables, enough for the long
  // matches worth finding there.
  void Skip(size_t begin, size_t end);
  // Prices used for the next Parse calls.
  // literal_price: average price of a literal in eighths of a bit.
  void SetPrices(const LzPrices& prices, int64_t literal_price) {
    prices_ = prices;
    literal_price_ = literal_price;
  }
  const LzPrices& prices() const { return prices_; }

 private:
  struct Candidate {
    uint32_t length = 0;    // bytes covered
    uint32_t distance = 0;  // 0: none
    int64_t gain = 0;       // literal price of the covered bytes minus the match price
  };
  void Insert(size_t pos);
  uint32_t Hash(const uint8_t* p) const;
  uint32_t PairSlot(const uint8_t* p) const;
  uint32_t MatchLength(size_t pos, size_t candidate, size_t limit) const;
  Candidate Best(size_t pos, size_t end, size_t floor, const LzHistory& history);
  void Consider(const LzHistory& history, size_t pos, uint32_t length, uint32_t distance, Candidate* best) const;

  const uint8_t* data_;        // the stream
  size_t size_;                // its size
  LzLevel level_;              // search effort
  LzPrices prices_;            // current price estimates
  int hash_shift_;              // 32 - bits of the match hash
  int pair_shift_;             // 32 - bits of the pair table (16: indexed by the pair itself)
  std::vector<int32_t> head_;  // newest position of each 3- or 4-byte hash, -1 when none
  std::unique_ptr<int32_t[]> chain_;  // previous position with the same hash, by position modulo its size
  std::vector<int32_t> pair_;  // newest position of each byte pair (or pair hash), -1 when none
  size_t chain_mask_;          // chain_ size - 1 (a power of two)
  int64_t literal_price_ = 68; // average literal price, eighths of a bit
  size_t inserted_ = 0;        // positions below this are in the tables
};
