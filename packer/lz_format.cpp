// Slot tables, slot lookup and the symbol choice for one match. The tables are the
// decoder's; the lookups are precomputed so that the parser can price thousands of
// candidates per byte cheaply.
#include "packer/lz_format.h"

#include <array>
#include <cstddef>

namespace {
// Builds a value-to-slot table by walking the bases once, moving to the next slot as soon as its
// base is reached, so this relies on the bases ascending. For example, bases {0, 2, 5} give slot 0
// for values 0 and 1, slot 1 for 2 to 4, and slot 2 from 5 up.
template <size_t N, size_t S>
constexpr std::array<uint8_t, N> SlotTable(const uint32_t (&base)[S]) {
  std::array<uint8_t, N> table{};
  size_t slot = 0;
  for (size_t v = 0; v < N; ++v) {
    while (slot + 1 < S && base[slot + 1] <= v) ++slot;
    table[v] = static_cast<uint8_t>(slot);
  }
  return table;
}
const std::array<uint8_t, 256> LENGTH_SLOTS = SlotTable<256>(LENGTH_BASE);
const std::array<uint8_t, 256> SHORT_SLOTS = SlotTable<256>(SHORT_BASE);
// Distance slots below 4096 directly; above, slots are 2048 wide or wider, so the
// value / 2048 picks the slot from a second table.
const std::array<uint8_t, 4096> NEAR_DISTANCE_SLOTS = SlotTable<4096>(DISTANCE_BASE);
// Entry v stands for the distances v * 2048 to v * 2048 + 2047 and gets the last of the 48 slots
// whose base is at most v * 2048.
std::array<uint8_t, 512> FarDistanceSlots() {
  std::array<uint8_t, 512> table{};
  size_t slot = 0;
  for (size_t v = 0; v < 512; ++v) {
    while (slot + 1 < 48 && DISTANCE_BASE[slot + 1] <= v * 2048) ++slot;
    table[v] = static_cast<uint8_t>(slot);
  }
  return table;
}
const std::array<uint8_t, 512> FAR_DISTANCE_SLOTS = FarDistanceSlots();
}  // namespace

// The mask keeps the index inside the 256-entry table; callers pass values 0 to 255.
int LengthSlot(uint32_t value) { return LENGTH_SLOTS[value & 255]; }
int ShortSlot(uint32_t value) { return SHORT_SLOTS[value & 255]; }
// For values up to 1048575, value >> 11 is at most 511, so the mask never changes a valid index.
int DistanceSlot(uint32_t value) {
  // Every base at or above 4096 is a multiple of 2048, so value / 2048 cannot cross one.
  return value < 4096 ? NEAR_DISTANCE_SLOTS[value] : FAR_DISTANCE_SLOTS[(value >> 11) & 511];
}

// Starting prices, in eighths of a bit, for use before any code lengths exist: a literal costs 68
// (8.5 bits), a repeat 40, and a table switch 96.
void DefaultPrices(LzPrices* prices) {
  for (int i = 0; i < 256; ++i) prices->main[i] = 8 * 8 + 4;
  prices->main[SYMBOL_REPEAT] = 5 * 8;
  for (int i = 257; i <= 260; ++i) prices->main[i] = 6 * 8;
  for (int i = 261; i <= 268; ++i) prices->main[i] = 7 * 8;
  prices->main[SYMBOL_NEW_TABLES] = 12 * 8;
  for (int i = 270; i < MAIN_SYMBOL_COUNT; ++i) prices->main[i] = 7 * 8;
  for (int i = 0; i < DISTANCE_SYMBOL_COUNT; ++i) prices->distance[i] = 5 * 8;
  for (int i = 0; i < LENGTH_SYMBOL_COUNT; ++i) prices->length[i] = 4 * 8;
}

// A coded symbol costs its code length times eight, so length 9 gives 72.
void PricesFromLengths(const uint8_t* main, const uint8_t* distance, const uint8_t* length, bool strict,
                       LzPrices* prices) {
  // Unused symbols keep a moderate price when not strict, so that the parser still
  // tries them and the next table can include them.
  const uint32_t absent = strict ? PRICE_ABSENT : 14 * 8;
  for (int i = 0; i < MAIN_SYMBOL_COUNT; ++i) prices->main[i] = main[i] ? main[i] * 8u : absent;
  for (int i = 0; i < DISTANCE_SYMBOL_COUNT; ++i) prices->distance[i] = distance[i] ? distance[i] * 8u : absent;
  for (int i = 0; i < LENGTH_SYMBOL_COUNT; ++i) prices->length[i] = length[i] ? length[i] * 8u : absent;
}

// Checks the same four forms as ChooseMatchCommand, but ignores prices.
bool MatchExpressible(const LzHistory& history, uint32_t length, uint32_t distance) {
  if (distance == 0 || distance > LZ_MAX_DISTANCE || length < 2) return false;
  if (length == history.repeat_length && distance == history.repeat_distance) return true;
  if (length == 2 && distance <= 256) return true;
  // For short lengths this subtraction wraps, but the result is only used once length covers the
  // bonus.
  const uint32_t coded = length - NewDistanceBonus(distance);
  // Example: distance 8192 has bonus 1, so a new-distance match needs a length from 4 to 259.
  if (length >= NewDistanceBonus(distance) + 3 && coded <= 258) return true;
  for (int j = 0; j < 4; ++j) {
    if (history.Recent(j) != distance) continue;
    const uint32_t bonus = HistoryBonus(distance);
    // Example: distance 300 has history bonus 1 (it is at least 0x101 and below 0x2000), so the
    // length must be 3 to 258.
    if (length >= bonus + 2 && length - bonus <= 257) return true;
  }
  return false;
}

// Forms are tried in order: repeat, history newest first, short, new distance. Only a strictly
// lower price replaces the current best, so on a tie the earlier form wins. An absent symbol alone
// costs PRICE_ABSENT, so no form that uses one can win.
uint32_t ChooseMatchCommand(const LzHistory& history, uint32_t length, uint32_t distance, const LzPrices& prices,
                            LzCommand* command) {
  uint32_t best = PRICE_ABSENT;
  LzCommand chosen{};
  if (distance == 0 || distance > LZ_MAX_DISTANCE) return PRICE_ABSENT;
  if (length == history.repeat_length && distance == history.repeat_distance &&
      prices.main[SYMBOL_REPEAT] < best) {
    best = prices.main[SYMBOL_REPEAT];
    chosen = LzCommand{SYMBOL_REPEAT, -1, 0, 0, 0, 0};
  }
  for (int j = 0; j < 4; ++j) {
    if (history.Recent(j) != distance) continue;
    const uint32_t bonus = HistoryBonus(distance);
    if (length < bonus + 2 || length - bonus > 257) continue;
    // The length is sent as a slot symbol plus extra bits holding value minus the slot's base.
    const uint32_t value = length - bonus - 2;
    const int slot = LengthSlot(value);
    const uint32_t price = prices.main[SYMBOL_HISTORY + j] + prices.length[slot] + LENGTH_EXTRA[slot] * 8u;
    if (price < best) {
      best = price;
      chosen = LzCommand{static_cast<uint16_t>(SYMBOL_HISTORY + j), static_cast<int16_t>(slot), 0,
                         LENGTH_EXTRA[slot], 0, value - LENGTH_BASE[slot]};
    }
  }
  if (length == 2 && distance <= 256) {
    // The distances 1 to 256 map to values 0 to 255, which are split into a short symbol and extra
    // bits.
    const uint32_t value = distance - 1;
    const int slot = ShortSlot(value);
    const uint32_t price = prices.main[SYMBOL_SHORT + slot] + SHORT_EXTRA[slot] * 8u;
    if (price < best) {
      best = price;
      chosen = LzCommand{static_cast<uint16_t>(SYMBOL_SHORT + slot), -1, SHORT_EXTRA[slot], 0,
                         value - SHORT_BASE[slot], 0};
    }
  }
  const uint32_t bonus = NewDistanceBonus(distance);
  if (length >= bonus + 3 && length - bonus <= 258) {
    const uint32_t value = length - bonus - 3;
    const int slot = LengthSlot(value);
    // The distance is sent as distance minus one, split into a distance slot and the remainder in
    // extra bits.
    const int dslot = DistanceSlot(distance - 1);
    const uint32_t price = prices.main[SYMBOL_MATCH + slot] + LENGTH_EXTRA[slot] * 8u + prices.distance[dslot] +
                           DISTANCE_EXTRA[dslot] * 8u;
    if (price < best) {
      best = price;
      chosen = LzCommand{static_cast<uint16_t>(SYMBOL_MATCH + slot), static_cast<int16_t>(dslot), LENGTH_EXTRA[slot],
                         DISTANCE_EXTRA[dslot], value - LENGTH_BASE[slot], distance - 1 - DISTANCE_BASE[dslot]};
    }
  }
  // The command is written only when some form won; callers that only need the price may pass
  // null.
  if (best < PRICE_ABSENT && command != nullptr) *command = chosen;
  return best;
}
