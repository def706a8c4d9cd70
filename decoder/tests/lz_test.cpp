// The LZ side and the entry loop: every kind of main symbol, length increments at
// their thresholds, the distance history, window wrap and the full-window
// distance, write-out and progress cadence, stop requests, solid entries, trailing
// table readings, and packed data that end early.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "decoder/tests/harness.h"
#include "tests/support/bit_writer.h"

namespace {

// Packed data and the bytes they must give, built side by side.
struct Script {
  BitWriter w;
  LzBlockWriter lz = FlatLzBlock();
  std::vector<uint8_t> out;  // expected output; before it, a window of zeros

  explicit Script(bool tables = true) {
    if (tables) PutTables(w, false, 1, lz.AllLengths());
  }
  void Lit(uint8_t b) {
    lz.Literal(w, b);
    out.push_back(b);
  }
  void Copy(uint32_t distance, uint32_t length) {
    for (uint32_t i = 0; i < length; ++i) {
      out.push_back(distance != 0 && distance <= out.size() ? out[out.size() - distance] : 0);
    }
  }
  void Match(uint32_t coded, uint32_t distance) {
    lz.Match(w, coded, distance);
    Copy(distance, LzBlockWriter::MatchLength(coded, distance));
  }
  void Pattern(uint32_t n, uint32_t seed = 1) {
    std::mt19937 rng(seed);
    for (uint32_t i = 0; i < n; ++i) Lit(static_cast<uint8_t>(rng()));
  }
  // n bytes of b: a literal and matches at distance 1.
  void Run(uint8_t b, uint32_t n) {
    Lit(b);
    for (n -= 1; n >= 258; n -= 258) Match(258, 1);
    while (n-- > 0) Lit(b);
  }
  ReferenceEntry Entry(bool solid = false) const {
    return ReferenceEntry{w.bytes(), static_cast<int32_t>(out.size()), solid, true};
  }
};

// ---- main symbols ----------------------------------------------------------------

struct SymbolCase {
  const char* name;
  std::function<void(Script&)> build;
};

TEST(LzSymbols, EachKindGivesItsBytes) {
  const SymbolCase cases[] = {
      {"literals", [](Script& s) { s.Pattern(40); }},
      {"literal then distance 1 length 258: 259 equal bytes",
       [](Script& s) {
         s.Lit('q');
         s.Match(258, 1);
         ASSERT_EQ(s.out.size(), 259u);
       }},
      {"overlapping match repeats the last distance bytes",
       [](Script& s) {
         s.Pattern(3);
         s.Match(10, 3);
       }},
      {"short matches, each slot at both ends",
       [](Script& s) {
         s.Pattern(300);
         const uint32_t bounds[][2] = {{1, 4}, {5, 8}, {9, 16}, {17, 32}, {33, 64}, {65, 128}, {129, 192}, {193, 256}};
         for (const auto& b : bounds) {
           for (uint32_t d : {b[0], b[1]}) {
             s.lz.Short(s.w, d);
             s.Copy(d, 2);
           }
         }
       }},
      {"repeat takes the last match's length and distance",
       [](Script& s) {
         s.Pattern(50);
         s.Match(7, 20);
         s.lz.Repeat(s.w);
         s.Copy(20, 7);
         s.lz.Short(s.w, 9);
         s.Copy(9, 2);
         s.lz.Repeat(s.w);
         s.Copy(9, 2);
       }},
      {"first repeat of a non-solid entry copies nothing and records distance 0",
       [](Script& s) {
         s.lz.Repeat(s.w);
         s.Lit('a');
         s.lz.Recorded(s.w, 0, 2);  // distance 0: the bytes already at the write position
         s.Copy(0, 2);
       }},
      {"a match reaching before the entry's first byte copies zeros",
       [](Script& s) {
         s.Lit('a');
         s.Match(5, 100);
       }},
      {"new tables in the middle of an entry",
       [](Script& s) {
         s.Pattern(10);
         s.lz.NewTables(s.w);
         std::vector<uint8_t> main(298, 0);
         main['x'] = 1;
         main[270] = 2;
         main[269] = 2;
         LzBlockWriter other{PrefixCode(main), PrefixCode(FlatLengths(48)), PrefixCode(FlatLengths(28))};
         PutTables(s.w, false, 1, other.AllLengths());
         s.lz = other;
         s.Lit('x');
         s.Match(3, 4);
         s.Lit('x');
       }},
  };
  for (const SymbolCase& c : cases) {
    SCOPED_TRACE(c.name);
    Script s;
    c.build(s);
    const ReferenceResult r = DecodeOne(s.w.bytes(), static_cast<int32_t>(s.out.size()));
    EXPECT_FALSE(r.data_ended);
    EXPECT_EQ(r.output, s.out);
  }
}

TEST(LzSymbols, HistorySelectsByAgeAndRecordsAgain) {
  // After matches at distances W, X, Y, Z: 257 gives Z, 258 Y, 259 X, 260 W; the
  // distance used is recorded again, so a following 257 gives it once more.
  const uint32_t w = 11, x = 22, y = 33, z = 44;
  const uint32_t by_age[4] = {z, y, x, w};
  for (uint32_t age = 0; age < 4; ++age) {
    SCOPED_TRACE(age);
    Script s;
    s.Pattern(400);
    for (uint32_t d : {w, x, y, z}) s.Match(3, d);
    s.lz.Recorded(s.w, age, 2);
    s.Copy(by_age[age], 2);
    s.lz.Recorded(s.w, 0, 2);
    s.Copy(by_age[age], 2);
    const ReferenceResult r = DecodeOne(s.w.bytes(), static_cast<int32_t>(s.out.size()));
    EXPECT_EQ(r.output, s.out);
  }
}

struct IncrementCase {
  const char* name;
  int kind;  // 0: match 270..297, 1: recorded 257, 2: short
  uint32_t distance;
  uint32_t coded;
  uint32_t produced;
};

TEST(LzSymbols, LengthIncrementsAtTheirThresholds) {
  const IncrementCase cases[] = {
      {"match at 8191 keeps its length", 0, 8191, 5, 5},
      {"match at 8192 gains 1", 0, 8192, 5, 6},
      {"match at 262143 gains 1", 0, 262143, 5, 6},
      {"match at 262144 gains 2", 0, 262144, 5, 7},
      {"match at 256 keeps its length", 0, 256, 5, 5},
      {"recorded at 256 keeps its length", 1, 256, 4, 4},
      {"recorded at 257 gains 1", 1, 257, 4, 5},
      {"recorded at 8192 gains 2", 1, 8192, 4, 6},
      {"recorded at 262144 gains 3", 1, 262144, 4, 7},
      {"short at 256 never gains", 2, 256, 2, 2},
  };
  for (const IncrementCase& c : cases) {
    SCOPED_TRACE(c.name);
    Script s;
    s.Lit('a');
    uint32_t first_match = 0;
    if (c.kind == 0) {
      s.lz.Match(s.w, c.coded, c.distance);
    } else if (c.kind == 1) {
      s.lz.Match(s.w, 3, c.distance);  // records the distance
      first_match = LzBlockWriter::MatchLength(3, c.distance);
      s.lz.Recorded(s.w, 0, c.coded);
    } else {
      s.lz.Short(s.w, c.distance);
    }
    // Everything the commands produce comes from a zero window: count it.
    const int32_t before_last = 1 + static_cast<int32_t>(first_match);
    const ReferenceResult r = DecodeOne(s.w.bytes(), before_last + 1);
    EXPECT_EQ(r.output.size(), static_cast<size_t>(before_last) + c.produced);
  }
}

TEST(LzWindow, FullWindowDistanceCopiesTheBytesOneWindowEarlier) {
  Script s;
  s.Pattern(WINDOW_BYTES, 5);
  s.Match(20, 1048576);
  s.Match(258, 1048576);
  const ReferenceResult r = DecodeOne(s.w.bytes(), static_cast<int32_t>(s.out.size()));
  ASSERT_EQ(r.output.size(), s.out.size());
  EXPECT_TRUE(r.output == s.out);
  EXPECT_TRUE(std::equal(r.output.begin() + WINDOW_BYTES, r.output.end(), r.output.begin()));
}

TEST(LzWindow, OutputWrapsAroundTheWindow) {
  // 1.6 MiB: literals and matches of every range, crossing the window end with
  // matches whose source or destination wraps.
  Script s;
  std::mt19937 rng(9);
  s.Pattern(5000, 2);
  while (s.out.size() < 1700000) {
    const uint32_t r = rng() % 10;
    if (r < 4) {
      s.Lit(static_cast<uint8_t>(rng()));
    } else {
      const uint32_t d = r < 7 ? 1 + rng() % 64 : 1 + rng() % static_cast<uint32_t>(std::min<size_t>(s.out.size(), 1048576));
      s.Match(3 + rng() % 256, d);
    }
  }
  const ReferenceResult r = DecodeOne(s.w.bytes(), static_cast<int32_t>(s.out.size()));
  ASSERT_EQ(r.output.size(), s.out.size());
  EXPECT_TRUE(r.output == s.out);
}

TEST(LzWindow, EveryNonSolidEntryStartsFromAZeroedWindow) {
  // Earlier entries leave bytes behind: a short entry and a solid one continuing
  // it, later one that wraps the window. Matches of the next non-solid entry that
  // reach back over those bytes must read zeros.
  DecoderHarness h;
  auto decode = [&h](const Script& s, size_t skip, bool solid) {
    const ReferenceResult r = h.Decode(
        ReferenceEntry{s.w.bytes(), static_cast<int32_t>(s.out.size() - skip), solid, true});
    EXPECT_TRUE(std::equal(r.output.begin(), r.output.end(), s.out.begin() + static_cast<long>(skip)) &&
                r.output.size() == s.out.size() - skip);
  };
  Script first;
  first.Pattern(3000, 6);
  decode(first, 0, false);
  Script second(false);
  second.out = first.out;
  second.Pattern(2000, 7);
  decode(second, first.out.size(), true);

  Script after_short;
  after_short.Pattern(10, 8);
  after_short.Match(258, 4500);  // over the solid entry's bytes
  decode(after_short, 0, false);

  Script wrapping;
  wrapping.Pattern(WINDOW_BYTES + 5000, 9);
  decode(wrapping, 0, false);
  Script after_wrap;
  after_wrap.Pattern(10, 10);
  after_wrap.Match(258, 270);    // the window's last bytes
  after_wrap.Match(258, 20000);  // over the wrapped start
  decode(after_wrap, 0, false);
}

TEST(LzEntry, FinalMatchPastTheSizeIsCompletedAndWritten) {
  Script s;
  s.Pattern(10);
  s.Match(100, 3);
  const ReferenceResult r = DecodeOne(s.w.bytes(), 20);
  EXPECT_EQ(r.output, s.out);  // 110 bytes for a size of 20
}

TEST(LzEntry, SizeZeroMakesNoStepButReadsTrailingTables) {
  // The data hold a block switch to audio at once: with size 0 no step is made,
  // and the trailing check reads the switch.
  Script s;
  s.lz.NewTables(s.w);
  PutTables(s.w, true, 3, std::vector<uint8_t>(771, 10));
  DecoderHarness h;
  const ReferenceResult r = h.Decode(ReferenceEntry{s.w.bytes(), 0, false, true});
  EXPECT_TRUE(r.output.empty());
  EXPECT_FALSE(r.data_ended);
  EXPECT_TRUE(h.state().audio_mode);
  EXPECT_EQ(h.state().channel_count, 3);
}

// ---- solid entries and trailing tables --------------------------------------------

TEST(SolidEntries, ContinueWindowTablesAndHistory) {
  Script first;
  first.Pattern(500, 3);
  first.Match(5, 77);
  Script second(false);  // no tables: a solid entry starts with the previous ones
  second.out = first.out;
  second.lz.Recorded(second.w, 0, 6);  // distance 77 from the first entry
  second.Copy(77, 6);
  second.Match(30, 300);  // reaches into the first entry's bytes
  second.Lit('z');
  DecoderHarness h;
  const ReferenceResult a = h.Decode(first.Entry());
  ReferenceEntry e{second.w.bytes(), static_cast<int32_t>(second.out.size() - first.out.size()), true, true};
  const ReferenceResult b = h.Decode(e);
  EXPECT_EQ(a.output, first.out);
  EXPECT_EQ(b.output, std::vector<uint8_t>(second.out.begin() + static_cast<long>(first.out.size()), second.out.end()));
}

TEST(SolidEntries, SkippedEntryIsDecodedButNotWrittenOrCounted) {
  Script first;
  first.Pattern(200000, 4);
  Script second(false);
  second.out = first.out;
  second.Match(100, 150000);
  DecoderHarness h;
  ReferenceEntry skipped = first.Entry();
  skipped.write = false;
  const ReferenceResult a = h.Decode(skipped);
  EXPECT_TRUE(a.output.empty());
  EXPECT_EQ(h.context().total_written, 0);
  EXPECT_EQ(h.context().entry_written, 0);
  EXPECT_TRUE(h.reports.empty());
  const auto second_size = static_cast<int32_t>(second.out.size() - first.out.size());  // 101: far distance
  const ReferenceResult b = h.Decode(ReferenceEntry{second.w.bytes(), second_size, true, true});
  EXPECT_EQ(b.output, std::vector<uint8_t>(second.out.end() - second_size, second.out.end()));
  EXPECT_EQ(h.context().total_written, second_size);
}

TEST(SolidEntries, TableReadingAfterTheLastSymbolServesTheNextEntry) {
  // The entry's last literal is followed by a switch to audio: the trailing check
  // reads it, and the next entry, solid, decodes audio with those tables.
  Script s;
  s.Pattern(30);
  s.lz.NewTables(s.w);
  std::vector<uint8_t> audio_lengths(257, 8);
  audio_lengths[256] = 0;
  PutTables(s.w, true, 1, audio_lengths);
  DecoderHarness h;
  h.Decode(ReferenceEntry{s.w.bytes(), 30, false, true});
  EXPECT_TRUE(h.state().audio_mode);
  // Symbol 0 on a fresh channel gives 0, then repeats the previous byte.
  BitWriter next;
  const PrefixCode code(audio_lengths);
  for (int i = 0; i < 3; ++i) code.Put(next, 0);
  const ReferenceResult r = h.Decode(ReferenceEntry{next.bytes(), 3, true, true});
  EXPECT_EQ(r.output, std::vector<uint8_t>(3, 0));
}

TEST(SolidEntries, TrailingCheckNeedsFiveBytesAfterThePosition) {
  // The last literal ends 4 bytes before the data end: the check reads nothing,
  // even though the bytes would decode to a block switch.
  Script s;
  s.Pattern(8);
  const uint64_t symbol_bits = s.w.bit_count();
  std::vector<uint8_t> bytes = s.w.bytes();
  const size_t end_byte = (symbol_bits + 7) / 8;
  bytes.resize(end_byte + 4, 0xFF);
  DecoderHarness h;
  h.Decode(ReferenceEntry{bytes, 8, false, true});
  const int32_t after = h.state().byte_pos;
  EXPECT_LT(h.state().fill_level, after + 5);
  EXPECT_EQ(static_cast<uint64_t>(after * 8 + h.state().bit_pos), symbol_bits);
}

// ---- write-out, progress and stop --------------------------------------------------

TEST(Progress, ReportsFollowTheRunningTotalOfTheRun) {
  struct Case {
    const char* name;
    std::vector<uint32_t> sizes;  // entry sizes, non-solid
    std::vector<std::pair<int32_t, int32_t>> reports;  // (total_written, entry_written)
  } cases[] = {
      {"small entries add up to a report at a final write-out",
       {100000, 100000, 100000, 100000},
       {{200000, 100000}, {400000, 100000}}},
      {"the first entry of at most 131072 bytes gets none", {131072}, {}},
      {"one byte more gets one", {131073}, {{131073, 131073}}},
      // A literal and 258-byte matches: the first write-out comes at the first step
      // boundary with more than 1048576 - 270 bytes pending, 1 + 258 * 4064; the
      // next after 258 * 4064 more.
      {"a large entry reports at each window write-out and at its end",
       {2500000},
       {{1048513, 1048513}, {2097025, 2097025}, {2500000, 2500000}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DecoderHarness h;
    for (uint32_t size : c.sizes) {
      Script s;
      s.Run('r', size);
      const ReferenceResult r = h.Decode(s.Entry());
      ASSERT_EQ(r.output.size(), size);
    }
    std::vector<std::pair<int32_t, int32_t>> got;
    for (const ReferenceProgress& p : h.reports) got.emplace_back(p.total_written, p.entry_written);
    EXPECT_EQ(got, c.reports);
  }
}

TEST(Progress, NegativeAnswerStopsAtOnceKeepingWhatWasWritten) {
  Script s;
  s.Pattern(3000, 8);
  while (s.out.size() < 3000000) s.Match(258, 2999);
  s.lz.NewTables(s.w);  // a trailing reading that must not happen after a stop
  PutTables(s.w, true, 1, std::vector<uint8_t>(257, 9));
  DecoderHarness h;
  h.on_progress = [](const ReferenceProgress&) { return -1; };
  const ReferenceResult r = h.Decode(s.Entry());
  EXPECT_TRUE(r.aborted);
  EXPECT_TRUE(h.context().abort_flag);
  ASSERT_EQ(h.reports.size(), 1u);
  EXPECT_EQ(r.output.size(), static_cast<size_t>(h.reports[0].total_written));
  EXPECT_TRUE(std::equal(r.output.begin(), r.output.end(), s.out.begin()));
  EXPECT_FALSE(h.state().audio_mode);
}

// ---- packed data that end early -------------------------------------------------

// Literals only, so that the bits end exactly at a byte boundary after size bytes.
Script ExactLiterals(size_t packed_bytes) {
  Script s;
  while (s.w.bit_count() % 8 != 0) s.Lit(250);  // 9-bit codes move the end by one bit each
  uint8_t b = 0;
  while (s.w.bit_count() / 8 < packed_bytes) s.Lit(static_cast<uint8_t>(b++ % 200));  // 8-bit codes
  return s;
}

TEST(EarlyEnd, ValidDataEndingAtTheLastByteDecodeInFull) {
  for (size_t size : {size_t{400}, size_t{8160}, size_t{8192}, size_t{8193}, size_t{16352}, size_t{16353}, size_t{30000}}) {
    SCOPED_TRACE(size);
    const Script s = ExactLiterals(size);
    ASSERT_EQ(s.w.bytes().size(), size);
    const ReferenceResult r = DecodeOne(s.w.bytes(), static_cast<int32_t>(s.out.size()));
    EXPECT_FALSE(r.data_ended);
    EXPECT_EQ(r.output, s.out);
  }
}

TEST(EarlyEnd, DataCutShortStopTheEntry) {
  struct Case {
    size_t full, cut;  // packed bytes of the stream and bytes kept
    int32_t size;      // claimed unpacked size
  } cases[] = {
      {400, 399, 0},     {8192, 8191, 0}, {8193, 8192, 0},        {16352, 16351, 0},
      {30000, 20000, 0}, {400, 0, 0},     {400, 250, 2000000000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.full) + " cut to " + std::to_string(c.cut));
    const Script s = ExactLiterals(c.full);
    std::vector<uint8_t> bytes(s.w.bytes().begin(), s.w.bytes().begin() + static_cast<long>(c.cut));
    const int32_t size = c.size != 0 ? c.size : static_cast<int32_t>(s.out.size());
    const ReferenceResult r = DecodeOne(bytes, size);
    EXPECT_TRUE(r.data_ended);
    // Everything decoded before the end is there, and little else.
    EXPECT_LE(r.output.size(), s.out.size());
    const size_t good = r.output.size() > 0 ? r.output.size() - 1 : 0;
    EXPECT_TRUE(std::equal(r.output.begin(), r.output.begin() + static_cast<long>(good), s.out.begin()));
  }
}

}  // namespace
