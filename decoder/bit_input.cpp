// The decoder's input side: the 8 KiB input buffer with its fixed refill points,
// canonical prefix codes (limits plus a direct lookup of the first bits) and the
// table readings that open every block. Nothing here allocates or reads outside
// the buffers: peeks stay inside the input by the refill points, indexes are guarded.
#include <algorithm>
#include <cstring>

#include "archive/extraction.h"
#include "decoder/decoder.h"

// ---- bit input ---------------------------------------------------------------------

void RefillInput(ExtractionContext* context, bool first) {
  DecoderState* d = &context->decoder;
  if (first) {
    const int32_t got = ReadPackedData(context, d->input, INPUT_BYTES);
    d->fill_level = got > 0 ? got : 0;
    d->byte_pos = 0;
    d->input_end = d->fill_level;
    d->input_ended = got < INPUT_BYTES;
    return;
  }
  const int32_t kept_from = INPUT_BYTES - KEPT_BYTES;
  std::memmove(d->input, d->input + kept_from, KEPT_BYTES);
  d->byte_pos &= KEPT_BYTES - 1;  // byte_pos - 8160 at every position a later fill is made
  const int32_t got = ReadPackedData(context, d->input + KEPT_BYTES, kept_from);
  // Data still valid among the kept bytes, for the early-end guard.
  const int32_t kept_valid = std::clamp(d->input_end - kept_from, 0, KEPT_BYTES);
  if (got > 0) {
    d->fill_level = got + KEPT_BYTES;
    d->input_end = got + KEPT_BYTES;
    d->input_ended = got < kept_from;
  } else {
    d->fill_level = d->byte_pos;
    d->input_end = kept_valid;
    d->input_ended = true;
  }
}

uint32_t PeekBits16(const DecoderState* d) {
  const uint32_t bytes = (static_cast<uint32_t>(d->input[d->byte_pos]) << 16) |
                         (static_cast<uint32_t>(d->input[d->byte_pos + 1]) << 8) | d->input[d->byte_pos + 2];
  return (bytes >> (8 - d->bit_pos)) & 0xFFFF;
}

void SkipBits(DecoderState* d, int32_t n) {
  const int32_t t = d->bit_pos + n;
  d->byte_pos += t >> 3;
  d->bit_pos = t & 7;
}

uint32_t TakeBits(DecoderState* d, int32_t n) {
  const uint32_t value = PeekBits16(d) >> (16 - n);
  SkipBits(d, n);
  return value;
}

// ---- prefix codes ------------------------------------------------------------------

namespace {
// The code length the limits give for a 16-bit value: the smallest L in 1..14 with
// value < limit[L], else 15, searched upwards from start (the result is never
// below the start the caller knows of, since limits never decrease).
uint32_t LengthOf(uint32_t value, uint32_t start, const uint32_t* limit) {
  uint32_t length = start;
  while (length < 15 && value >= limit[length]) ++length;
  return length;
}
}  // namespace

uint32_t SearchPrefixCode(uint32_t peek, uint32_t start_length, uint32_t symbol_count, const uint32_t* limit,
                          const uint32_t* first, const uint32_t* symbols, uint32_t* length) {
  const uint32_t value = peek & 0xFFFE;  // only 15 bits take part
  const uint32_t l = LengthOf(value, start_length < 1 ? 1 : start_length, limit);
  uint32_t index = first[l] + ((value - limit[l - 1]) >> (16 - l));
  if (index >= symbol_count) index = 0;
  *length = l;
  return symbols[index];
}

void BuildPrefixCode(const uint8_t* lengths, uint32_t n, uint32_t capacity, uint32_t* limit, uint32_t* first,
                     uint32_t* symbols, uint16_t* lookup, uint32_t escape) {
  uint32_t count[16] = {};
  for (uint32_t i = 0; i < n; ++i) ++count[lengths[i] & 15];
  count[0] = 0;

  limit[0] = 0;
  first[0] = 0;
  uint32_t codes = 0;  // codes of length <= L, counted in units of 2^-L
  for (uint32_t l = 1; l <= 15; ++l) {
    codes = 2 * (codes + count[l]);
    limit[l] = std::min<uint32_t>(codes << (15 - l), 0xFFFF);
    first[l] = first[l - 1] + count[l - 1];
  }

  uint32_t next[16];
  std::memcpy(next, first, sizeof next);
  uint32_t written = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t l = lengths[i] & 15;
    if (l == 0) continue;
    symbols[next[l]++] = i;
    ++written;
  }
  // Slots no symbol was written to yield symbol 0, whatever was built before.
  for (uint32_t i = written; i < capacity; ++i) symbols[i] = 0;

  // Each lookup entry covers the 16-bit values sharing its first LOOKUP_BITS bits.
  // Lengths rise with the value, so equal lengths at both ends settle the range;
  // and a length of at most LOOKUP_BITS then also fixes the symbol, because the
  // limit below it is uncapped and thus a multiple of the range size. The entries
  // are filled by length: those whose first value has length l run up to the
  // first prefix reaching limit[l] (the last length takes the rest), and of them
  // the ones whose last value (lowest bit clear) is below limit[l] too are direct.
  constexpr uint32_t prefixes = 1u << LOOKUP_BITS;
  constexpr uint32_t span = 1u << (16 - LOOKUP_BITS);
  uint32_t prefix = 0;
  for (uint32_t l = 1; l <= 15 && prefix < prefixes; ++l) {
    const uint32_t low_end = l == 15 ? prefixes : std::min(prefixes, (limit[l] + span - 1) / span);
    uint32_t direct_end = 0;
    if (l <= LOOKUP_BITS && limit[l] + 1 >= span) direct_end = std::min(low_end, (limit[l] + 1 - span) / span + 1);
    for (; prefix < direct_end; ++prefix) {
      // What the search gives for the prefix's first value, without the call.
      uint32_t index = first[l] + ((prefix * span - limit[l - 1]) >> (16 - l));
      if (index >= n) index = 0;
      const uint32_t symbol = symbols[index];
      lookup[prefix] = static_cast<uint16_t>(symbol == escape ? l << LOOKUP_SYMBOL_SHIFT
                                                               : symbol << LOOKUP_SYMBOL_SHIFT | l);
    }
    for (; prefix < low_end; ++prefix) lookup[prefix] = static_cast<uint16_t>(l << LOOKUP_SYMBOL_SHIFT);
  }
}

// ---- table readings ----------------------------------------------------------------

void LoadCodeTables(ExtractionContext* context) {
  DecoderState* d = &context->decoder;
  if (d->byte_pos > TABLES_REFILL_AFTER) RefillInput(context, false);

  const uint32_t header = PeekBits16(d);
  d->audio_mode = (header & 0x8000) != 0;
  if ((header & 0x4000) == 0) std::memset(d->saved_lengths, 0, sizeof d->saved_lengths);
  SkipBits(d, 2);

  uint32_t size = LZ_LENGTHS;
  if (d->audio_mode) {
    d->channel_count = static_cast<int32_t>((header >> 12) & 3) + 1;
    if (d->current_channel >= d->channel_count) d->current_channel = 0;
    SkipBits(d, 2);
    size = AUDIO_SYMBOLS * static_cast<uint32_t>(d->channel_count);
  }

  uint8_t level[LEVEL_SYMBOLS];
  for (uint32_t i = 0; i < LEVEL_SYMBOLS; ++i) {
    level[i] = static_cast<uint8_t>(PeekBits16(d) >> 12);
    SkipBits(d, 4);
  }
  BuildPrefixTable(level, LEVEL_SYMBOLS, &d->level_table);

  // Positions past this reading's size keep the lengths saved before it.
  uint8_t lengths[SAVED_LENGTHS];
  std::memcpy(lengths, d->saved_lengths, sizeof lengths);
  uint32_t i = 0;
  while (i < size) {
    if (d->byte_pos > LENGTH_REFILL_AFTER) RefillInput(context, false);
    const uint32_t s = DecodeSymbol(d, d->level_table);
    if (s < 16) {
      lengths[i] = static_cast<uint8_t>((d->saved_lengths[i] + s) & 15);
      ++i;
      continue;
    }
    uint32_t run = 0;
    uint8_t value = 0;
    if (s == 16) {
      run = TakeBits(d, 2) + 3;
      value = i > 0 ? lengths[i - 1] : 0;  // nothing before the first length: repeat 0
    } else if (s == 17) {
      run = TakeBits(d, 3) + 3;
    } else {
      run = TakeBits(d, 7) + 11;
    }
    // A run stops at the end of the table; the rest of it is dropped.
    for (; run > 0 && i < size; --run) lengths[i++] = value;
  }

  if (d->audio_mode) {
    for (int32_t c = 0; c < d->channel_count; ++c) {
      // The switch to new tables goes through the search: the audio step loop
      // then needs no test of the symbol on its fast path.
      BuildPrefixTable(lengths + AUDIO_SYMBOLS * static_cast<uint32_t>(c), AUDIO_SYMBOLS, &d->audio_tables[c],
                       AUDIO_SYMBOLS - 1);
    }
  } else {
    BuildPrefixTable(lengths, MAIN_SYMBOLS, &d->main_table);
    BuildPrefixTable(lengths + MAIN_SYMBOLS, DISTANCE_SYMBOLS, &d->distance_table);
    BuildPrefixTable(lengths + MAIN_SYMBOLS + DISTANCE_SYMBOLS, LENGTH_SYMBOLS, &d->length_table);
  }
  std::memcpy(d->saved_lengths, lengths, sizeof lengths);
}

void CheckTrailingTables(ExtractionContext* context) {
  DecoderState* d = &context->decoder;
  if (d->fill_level < d->byte_pos + 5) return;
  if (d->audio_mode) {
    if (DecodeSymbol(d, d->audio_tables[d->current_channel]) == 256) LoadCodeTables(context);
  } else {
    if (DecodeSymbol(d, d->main_table) == 269) LoadCodeTables(context);
  }
}
