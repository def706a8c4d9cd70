// The LZ side of the RAR 2.0 format as the encoder needs it: the slot tables the
// decoder uses, the decoder's distance history mirrored step for step, and the
// choice of the cheapest symbol for a match. Everything here is shared by the
// parser (which must only pick matches the decoder can express) and the block
// writer (which picks the symbols).
#pragma once

#include <cstddef>
#include <cstdint>

#include "decoder/lz_tables.h"

constexpr uint32_t LZ_WINDOW_BYTES = 1048576;
constexpr uint32_t LZ_MAX_DISTANCE = LZ_WINDOW_BYTES;
constexpr uint32_t LZ_MAX_LENGTH = 260;

constexpr int SYMBOL_REPEAT = 256;      // last match again
constexpr int SYMBOL_HISTORY = 257;     // 257..260: recorded distance, newest first
constexpr int SYMBOL_SHORT = 261;       // 261..268: two bytes at distance 1..256
constexpr int SYMBOL_NEW_TABLES = 269;  // a table reading follows
constexpr int SYMBOL_MATCH = 270;       // 270..297: length slot, then a distance slot
constexpr int MAIN_SYMBOL_COUNT = 298;
constexpr int DISTANCE_SYMBOL_COUNT = 48;
constexpr int LENGTH_SYMBOL_COUNT = 28;
constexpr int AUDIO_SYMBOL_COUNT = 257;
constexpr int AUDIO_NEW_TABLES = 256;
constexpr int LEVEL_SYMBOL_COUNT = 19;
constexpr int LZ_TABLE_SIZE = MAIN_SYMBOL_COUNT + DISTANCE_SYMBOL_COUNT + LENGTH_SYMBOL_COUNT;  // 374

// Slot of a value (value = base + extra bits): the last slot whose base is <= value.
int LengthSlot(uint32_t value);    // value 0..255
int DistanceSlot(uint32_t value);  // value 0..1048575
int ShortSlot(uint32_t value);     // value 0..255

// The decoder lengthens matches at far distances; the coded length is smaller by these.
inline uint32_t NewDistanceBonus(uint32_t distance) {
  return (distance >= 0x40000 ? 1u : 0u) + (distance >= 0x2000 ? 1u : 0u);
}
inline uint32_t HistoryBonus(uint32_t distance) {
  return NewDistanceBonus(distance) + (distance >= 0x101 ? 1u : 0u);
}

// The decoder's match memory: four recorded distances and the last match.
struct LzHistory {
  uint32_t distance[4] = {0, 0, 0, 0};  // recorded distances, circular
  uint32_t count = 0;                   // distances recorded; next goes to count & 3
  uint32_t repeat_distance = 0;         // distance of the last match
  uint32_t repeat_length = 0;           // length of the last match

  // Distance that symbol 257 + j selects (j = 0 newest .. 3 oldest).
  uint32_t Recent(int j) const { return distance[(count - 1u - static_cast<uint32_t>(j)) & 3u]; }
  void Record(uint32_t length, uint32_t dist) {
    repeat_length = length;
    repeat_distance = dist;
    distance[count & 3u] = dist;
    count += 1;
  }
};

// Prices in eighths of a bit, from code lengths (an absent symbol costs PRICE_ABSENT).
constexpr uint32_t PRICE_ABSENT = 1u << 20;
struct LzPrices {
  uint32_t main[MAIN_SYMBOL_COUNT];          // main table symbols
  uint32_t distance[DISTANCE_SYMBOL_COUNT];  // distance slots
  uint32_t length[LENGTH_SYMBOL_COUNT];      // length slots after a recorded distance
};
void DefaultPrices(LzPrices* prices);
// From code lengths; when strict, a symbol without a code cannot be used at all.
void PricesFromLengths(const uint8_t* main, const uint8_t* distance, const uint8_t* length, bool strict,
                       LzPrices* prices);

// One step of the LZ block as symbols and extra bits, in the order they are sent:
// main symbol, first extra bits, second symbol (length or distance table), second extra bits.
struct LzCommand {
  uint16_t main;         // main table symbol
  int16_t second;        // length slot (main 257..260), distance slot (main 270..297), or -1
  uint8_t extra1_bits;   // extra bits right after the main symbol
  uint8_t extra2_bits;   // extra bits after the second symbol
  uint32_t extra1;       // their value
  uint32_t extra2;       // their value
};

// The cheapest way to send a match of length at distance under these prices given
// the history, or PRICE_ABSENT when the decoder cannot express it at all.
uint32_t ChooseMatchCommand(const LzHistory& history, uint32_t length, uint32_t distance, const LzPrices& prices,
                            LzCommand* command);
// Whether some encoding of (length, distance) exists, whatever the prices.
bool MatchExpressible(const LzHistory& history, uint32_t length, uint32_t distance);
