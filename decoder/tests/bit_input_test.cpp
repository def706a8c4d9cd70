// The input side: peeks and skips, the two kinds of fill, canonical tables with
// their limits, lookup and index guard, and table readings (delta, runs, the cut
// at the table end, audio headers, the delta base across modes).
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "decoder/tests/harness.h"
#include "tests/support/bit_writer.h"

namespace {

// ---- peeks, skips and fills ------------------------------------------------------

struct PeekCase {
  int32_t byte_pos, bit_pos;
  uint32_t peek;  // expected 16 bits
};

TEST(BitInput, PeekReadsSixteenBitsFromAnyBitPosition) {
  const uint8_t bytes[] = {0xA5, 0x3C, 0xFF, 0x01, 0x80};
  const PeekCase cases[] = {
      {0, 0, 0xA53C}, {0, 1, 0x4A79}, {0, 4, 0x53CF}, {0, 7, 0x9E7F}, {1, 0, 0x3CFF}, {2, 3, 0xF80C},
  };
  DecoderHarness h;
  std::memcpy(h.state().input, bytes, sizeof bytes);
  for (const PeekCase& c : cases) {
    h.state().byte_pos = c.byte_pos;
    h.state().bit_pos = c.bit_pos;
    EXPECT_EQ(PeekBits16(&h.state()), c.peek) << c.byte_pos << ":" << c.bit_pos;
  }
}

TEST(BitInput, SkipAndTakeAdvanceAcrossBytes) {
  DecoderHarness h;
  DecoderState& d = h.state();
  const uint8_t bytes[] = {0xA5, 0x3C, 0xFF, 0x01, 0x80, 0x00};
  std::memcpy(d.input, bytes, sizeof bytes);
  d.byte_pos = 0;
  d.bit_pos = 0;
  EXPECT_EQ(TakeBits(&d, 3), 0x5u);   // 101
  EXPECT_EQ(TakeBits(&d, 7), 0x14u);  // 0010100
  EXPECT_EQ(d.byte_pos, 1);
  EXPECT_EQ(d.bit_pos, 2);
  EXPECT_EQ(TakeBits(&d, 16), 0xF3FCu);
  SkipBits(&d, 9);
  EXPECT_EQ(d.byte_pos, 4);
  EXPECT_EQ(d.bit_pos, 3);
}

TEST(BitInput, FirstFillTakesWhatThereIs) {
  for (size_t size : {size_t{0}, size_t{100}, size_t{8192}, size_t{9000}}) {
    DecoderHarness h;
    std::vector<uint8_t> data(size);
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>(i * 7 + 1);
    h.SetPackedData(data);
    h.state().byte_pos = 99;
    RefillInput(&h.context(), true);
    const int32_t expected = static_cast<int32_t>(std::min<size_t>(size, 8192));
    EXPECT_EQ(h.state().fill_level, expected);
    EXPECT_EQ(h.state().byte_pos, 0);
    EXPECT_EQ(h.context().reader.total_read, expected);
    if (size > 0) {
      EXPECT_EQ(h.state().input[expected - 1], data[static_cast<size_t>(expected) - 1]);
    }
  }
}

TEST(BitInput, LaterFillKeepsTheLastThirtyTwoBytes) {
  DecoderHarness h;
  std::vector<uint8_t> data(8192 + 100);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 13 + 5);
  h.SetPackedData(data);
  RefillInput(&h.context(), true);
  DecoderState& d = h.state();
  d.byte_pos = 8165;
  d.bit_pos = 5;
  RefillInput(&h.context(), false);
  EXPECT_EQ(d.byte_pos, 5);
  EXPECT_EQ(d.bit_pos, 5);
  EXPECT_EQ(d.fill_level, 132);
  for (int i = 0; i < 132; ++i) ASSERT_EQ(d.input[i], data[8160 + static_cast<size_t>(i)]) << i;
  // Nothing more: the kept bytes stay, fill_level drops to the position.
  d.byte_pos = 8170;
  RefillInput(&h.context(), false);
  EXPECT_EQ(d.byte_pos, 10);
  EXPECT_EQ(d.fill_level, 10);
  EXPECT_EQ(d.input[0], d.input[8160]);
}

// ---- prefix tables ---------------------------------------------------------------

// Decodes the symbol at the front of bits, giving its code length too.
template <uint32_t N>
uint32_t DecodeBits(const PrefixTable<N>& table, uint32_t bits16, uint32_t* length) {
  DecoderHarness h;
  DecoderState& d = h.state();
  d.input[0] = static_cast<uint8_t>(bits16 >> 8);
  d.input[1] = static_cast<uint8_t>(bits16);
  d.byte_pos = 0;
  d.bit_pos = 0;
  const uint32_t s = DecodeSymbol(&d, table);
  *length = static_cast<uint32_t>(d.byte_pos * 8 + d.bit_pos);
  return s;
}

TEST(PrefixTables, CanonicalCodesDecodeToTheirSymbols) {
  // Lengths 2, 1, 3, 3, 0: codes 10, 0, 110, 111; symbol 4 has none.
  const uint8_t lengths[] = {2, 1, 3, 3, 0};
  PrefixTable<LEVEL_SYMBOLS> t{};
  BuildPrefixTable(lengths, 5, &t);
  EXPECT_EQ(t.limit[1], 0x8000u);
  EXPECT_EQ(t.limit[2], 0xC000u);
  EXPECT_EQ(t.limit[3], 0xFFFFu);  // complete: capped
  struct Case {
    uint32_t bits, symbol, length;
  } cases[] = {{0x0000, 1, 1}, {0x7FFF, 1, 1}, {0x8000, 0, 2}, {0xBFFF, 0, 2}, {0xC000, 2, 3}, {0xE000, 3, 3}, {0xFFFF, 3, 3}};
  for (const Case& c : cases) {
    uint32_t length = 0;
    EXPECT_EQ(DecodeBits(t, c.bits, &length), c.symbol) << std::hex << c.bits;
    EXPECT_EQ(length, c.length) << std::hex << c.bits;
  }
}

TEST(PrefixTables, CompleteFifteenBitCodeSixteenOnesGiveTheLastSymbol) {
  // Lengths 1, 2, ..., 14, 15, 15: complete, longest 15.
  uint8_t lengths[16];
  for (int i = 0; i < 15; ++i) lengths[i] = static_cast<uint8_t>(i + 1);
  lengths[15] = 15;
  PrefixTable<LEVEL_SYMBOLS> t{};
  BuildPrefixTable(lengths, 16, &t);
  EXPECT_EQ(t.limit[15], 0xFFFFu);
  uint32_t length = 0;
  EXPECT_EQ(DecodeBits(t, 0xFFFF, &length), 15u);
  EXPECT_EQ(length, 15u);
  EXPECT_EQ(DecodeBits(t, 0xFFFC, &length), 14u);
  EXPECT_EQ(length, 15u);
}

TEST(PrefixTables, ValuesOutsideAnIncompleteCodeYieldSymbolZeroSlots) {
  // One code of length 2 for symbol 3 (code 00): everything else is outside.
  PrefixTable<LEVEL_SYMBOLS> t{};
  const uint8_t earlier[] = {1, 1, 0, 0};  // fills slots 0 and 1 first
  BuildPrefixTable(earlier, 4, &t);
  const uint8_t lengths[] = {0, 0, 0, 2};
  BuildPrefixTable(lengths, 4, &t);
  uint32_t length = 0;
  EXPECT_EQ(DecodeBits(t, 0x0000, &length), 3u);
  EXPECT_EQ(length, 2u);
  // 0x4000: length 15, index 1: a slot this build did not write. It yields 0,
  // not the 1 that the earlier build left there.
  EXPECT_EQ(DecodeBits(t, 0x4000, &length), 0u);
  EXPECT_EQ(length, 15u);
  // 0x8000: index 8193, past symbol_count: the guard picks slot 0, symbol 3.
  EXPECT_EQ(DecodeBits(t, 0x8000, &length), 3u);
  EXPECT_EQ(length, 15u);
}

TEST(PrefixTables, EmptyTableConsumesFifteenBitsAndGivesZero) {
  PrefixTable<MAIN_SYMBOLS> t{};  // never built
  uint32_t length = 0;
  EXPECT_EQ(DecodeBits(t, 0xABCD, &length), 0u);
  EXPECT_EQ(length, 15u);
}

// The direct lookup must give what the limit search gives, for every 16-bit value
// and for complete, incomplete and over-full codes alike.
TEST(PrefixTables, LookupAgreesWithLimitSearchEverywhere) {
  std::mt19937 rng(7);
  for (int round = 0; round < 200; ++round) {
    uint8_t lengths[MAIN_SYMBOLS];
    const int mode = round % 4;
    for (uint8_t& l : lengths) {
      const uint32_t r = rng();
      l = mode == 0   ? static_cast<uint8_t>(r % 16)
          : mode == 1 ? static_cast<uint8_t>((r % 3 == 0) ? 0 : 8 + r % 8)
          : mode == 2 ? static_cast<uint8_t>(r % 4 == 0 ? r % 16 : 0)
                      : static_cast<uint8_t>(1 + r % 5);  // over-full
    }
    if (mode == 1 && round % 8 == 1) {
      const std::vector<uint8_t> flat = FlatLengths(MAIN_SYMBOLS);
      std::copy(flat.begin(), flat.end(), lengths);
    }
    PrefixTable<MAIN_SYMBOLS> t{};
    BuildPrefixTable(lengths, MAIN_SYMBOLS, &t);
    for (uint32_t v = 0; v < 65536; ++v) {
      uint32_t fast_length = 0;
      uint32_t slow_length = 0;
      const uint32_t fast = MatchSymbol(t, static_cast<uint64_t>(v) << 48, &fast_length);
      const uint32_t slow = SearchPrefixCode(v, 1, t.symbol_count, t.limit, t.first, t.symbols, &slow_length);
      ASSERT_EQ(fast, slow) << "round " << round << " value " << v;
      ASSERT_EQ(fast_length, slow_length) << "round " << round << " value " << v;
    }
  }
}

// ---- table readings --------------------------------------------------------------

// Runs LoadCodeTables over the given bits (padded with zeros) and returns the
// position in bits after it.
uint32_t ReadTables(DecoderHarness& h, const BitWriter& w) {
  std::vector<uint8_t> bytes = w.bytes();
  bytes.resize(bytes.size() + 64, 0);
  h.SetPackedData(bytes);
  h.state().byte_pos = 0;
  h.state().bit_pos = 0;
  RefillInput(&h.context(), true);
  LoadCodeTables(&h.context());
  return static_cast<uint32_t>(h.state().byte_pos * 8 + h.state().bit_pos);
}

// Code-length symbols after an LZ header (delta as given), the rest filled with
// symbol 0 up to 374 lengths unless fill is false.
BitWriter LzReading(bool delta, const std::vector<std::pair<uint32_t, std::pair<uint32_t, uint32_t>>>& symbols,
                    uint32_t lengths_coded, bool fill = true) {
  BitWriter w;
  PutTableHeader(w, false, delta);
  const PrefixCode level = PutLevelLengths(w);
  for (const auto& [s, extra] : symbols) {
    level.Put(w, s);
    if (extra.second != 0) w.Put(extra.first, extra.second);
  }
  if (fill) {
    for (uint32_t i = lengths_coded; i < LZ_LENGTHS; ++i) level.Put(w, 0);
  }
  return w;
}

TEST(TableReading, DeltaAddsToSavedLengthsModuloSixteen) {
  DecoderHarness h;
  h.state().saved_lengths[0] = 15;
  h.state().saved_lengths[1] = 4;
  ReadTables(h, LzReading(true, {{3, {0, 0}}, {0, {0, 0}}}, 2));
  EXPECT_EQ(h.state().saved_lengths[0], 2);  // 15 + 3
  EXPECT_EQ(h.state().saved_lengths[1], 4);  // 4 + 0
  // Without the delta bit the saved lengths are dropped first.
  h.state().saved_lengths[0] = 15;
  h.state().saved_lengths[1] = 4;
  ReadTables(h, LzReading(false, {{3, {0, 0}}, {0, {0, 0}}}, 2));
  EXPECT_EQ(h.state().saved_lengths[0], 3);
  EXPECT_EQ(h.state().saved_lengths[1], 0);
  EXPECT_FALSE(h.state().audio_mode);
}

struct RunCase {
  const char* name;
  std::vector<std::pair<uint32_t, std::pair<uint32_t, uint32_t>>> symbols;  // symbol, (extra, bits)
  uint32_t coded;                 // lengths these symbols give
  std::vector<uint8_t> expected;  // first lengths after the reading
};

TEST(TableReading, RunSymbols) {
  const RunCase cases[] = {
      {"16 with bits 11 repeats six times", {{5, {0, 0}}, {16, {3, 2}}}, 7, {5, 5, 5, 5, 5, 5, 5, 0}},
      {"16 with bits 00 repeats three times", {{9, {0, 0}}, {16, {0, 2}}, {1, {0, 0}}}, 5, {9, 9, 9, 9, 1, 0}},
      {"16 at position 0 repeats 0", {{16, {0, 2}}, {7, {0, 0}}}, 4, {0, 0, 0, 7}},
      {"17 writes 3 to 10 zeros", {{4, {0, 0}}, {17, {7, 3}}, {6, {0, 0}}}, 12, {4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 6}},
      {"18 with seven ones writes 138 zeros", {{18, {127, 7}}, {2, {0, 0}}}, 139, {}},
  };
  for (const RunCase& c : cases) {
    SCOPED_TRACE(c.name);
    DecoderHarness h;
    std::memset(h.state().saved_lengths, 9, sizeof h.state().saved_lengths);
    ReadTables(h, LzReading(false, c.symbols, c.coded));
    for (size_t i = 0; i < c.expected.size(); ++i) EXPECT_EQ(h.state().saved_lengths[i], c.expected[i]) << i;
  }
  DecoderHarness h;
  ReadTables(h, LzReading(false, {{18, {127, 7}}, {2, {0, 0}}}, 139));
  for (int i = 0; i < 138; ++i) ASSERT_EQ(h.state().saved_lengths[i], 0) << i;
  EXPECT_EQ(h.state().saved_lengths[138], 2);
}

TEST(TableReading, RunPastTheEndStopsTheReadingThere) {
  // 370 lengths of 8, then symbol 18 asking for 138 zeros: only 4 fit. The bits
  // after the run are the block's first symbol.
  BitWriter w;
  PutTableHeader(w, false, false);
  const PrefixCode level = PutLevelLengths(w);
  for (int i = 0; i < 370; ++i) level.Put(w, 8);
  level.Put(w, 18);
  w.Put(127, 7);
  const uint64_t end_of_reading = w.bit_count();
  w.Put(0x5A5A, 16);  // not part of the reading
  DecoderHarness h;
  EXPECT_EQ(ReadTables(h, w), end_of_reading);
  for (int i = 370; i < 374; ++i) EXPECT_EQ(h.state().saved_lengths[i], 0) << i;
  EXPECT_EQ(h.state().saved_lengths[369], 8);
  EXPECT_EQ(h.state().distance_table.symbol_count, DISTANCE_SYMBOLS);
}

TEST(TableReading, AudioHeadersSetChannelsAndKeepOrResetTheCurrentOne) {
  struct Case {
    uint32_t channels;
    int32_t current_before, current_after;
  } cases[] = {{4, 3, 3}, {2, 3, 0}, {2, 1, 1}, {1, 0, 0}};
  for (const Case& c : cases) {
    DecoderHarness h;
    h.state().current_channel = c.current_before;
    BitWriter w;
    PutTables(w, true, c.channels, std::vector<uint8_t>(257 * c.channels, 9));
    const uint64_t bits = w.bit_count();
    EXPECT_EQ(ReadTables(h, w), bits);
    EXPECT_TRUE(h.state().audio_mode);
    EXPECT_EQ(h.state().channel_count, static_cast<int32_t>(c.channels));
    EXPECT_EQ(h.state().current_channel, c.current_after);
    EXPECT_EQ(h.state().saved_lengths[257 * c.channels - 1], 9);
  }
}

TEST(TableReading, DeltaBaseIsAlwaysTheLastReadingWhateverItsMode) {
  DecoderHarness h;
  // LZ lengths 3, then audio with two channels of lengths 9, then LZ with delta:
  // the LZ lengths are deltas against the audio block's first 374 lengths.
  BitWriter first;
  PutTables(first, false, 1, std::vector<uint8_t>(LZ_LENGTHS, 3));
  ReadTables(h, first);
  BitWriter audio;
  PutTables(audio, true, 2, std::vector<uint8_t>(514, 9));
  ReadTables(h, audio);
  std::vector<uint8_t> audio_base(1028, 9);
  BitWriter again;
  std::vector<uint8_t> wanted(LZ_LENGTHS, 0);
  for (uint32_t i = 0; i < LZ_LENGTHS; ++i) wanted[i] = static_cast<uint8_t>(1 + i % 15);
  PutTables(again, false, 1, wanted, &audio_base);
  ReadTables(h, again);
  for (uint32_t i = 0; i < LZ_LENGTHS; ++i) ASSERT_EQ(h.state().saved_lengths[i], wanted[i]) << i;
  // Past the 374 read, the audio reading's lengths are kept.
  for (uint32_t i = LZ_LENGTHS; i < 514; ++i) ASSERT_EQ(h.state().saved_lengths[i], 9) << i;
  EXPECT_FALSE(h.state().audio_mode);
  EXPECT_EQ(h.state().channel_count, 2);  // untouched by an LZ reading
}

TEST(TableReading, RefillsBeforeALengthSymbolNearTheBufferEnd) {
  // A reading that starts near the end of the first buffer: the code-length
  // symbols must be fetched across the refill.
  BitWriter w;
  for (int i = 0; i < 8150; ++i) w.Put(0xAA, 8);
  const uint64_t start = w.bit_count();
  PutTables(w, false, 1, std::vector<uint8_t>(LZ_LENGTHS, 5));
  const uint64_t length = w.bit_count() - start;
  std::vector<uint8_t> bytes = w.bytes();
  bytes.resize(bytes.size() + 64, 0);
  DecoderHarness h;
  h.SetPackedData(bytes);
  RefillInput(&h.context(), true);
  h.state().byte_pos = 8150;
  h.state().bit_pos = 0;
  LoadCodeTables(&h.context());
  EXPECT_EQ(static_cast<uint64_t>(h.state().byte_pos * 8 + h.state().bit_pos), start + length - 8160 * 8);
  for (uint32_t i = 0; i < LZ_LENGTHS; ++i) ASSERT_EQ(h.state().saved_lengths[i], 5) << i;
}

}  // namespace
