// Every archive the compressor writes must come back byte for byte through the
// project's extraction engine and decoder: all levels, solid and not, audio on and
// off, over data shaped like the payload, and over the places where the format is
// easy to get wrong (far distances, window wrap, long runs, length increments).
#include <gtest/gtest.h>

#include <random>

#include "packer/compressor.h"
#include "packer/tests/compressor_test_support.h"

namespace {

struct DataCase {
  const char* label;                 // shown on failure
  std::vector<uint8_t> (*make)();    // the data
};

const DataCase DATA_CASES[] = {
    {"random", [] { return RandomBytes(20000, 1); }},
    {"text", [] { return TextLike(50000, 2); }},
    {"structured", [] { return StructuredBinary(40000, 3); }},
    {"zeros", [] { return std::vector<uint8_t>(30000, 0); }},
    {"one byte", [] { return std::vector<uint8_t>{42}; }},
    {"two bytes", [] { return std::vector<uint8_t>{7, 7}; }},
    {"wav 16-bit stereo", [] { return PcmWave(8000, 2, 2, 4); }},
    {"wav 8-bit mono", [] { return PcmWave(12000, 1, 1, 5); }},
    {"text then random", [] {
       auto v = TextLike(15000, 6);
       auto r = RandomBytes(8000, 7);
       v.insert(v.end(), r.begin(), r.end());
       auto t = TextLike(15000, 6);
       v.insert(v.end(), t.begin(), t.end());
       return v;
     }},
};

struct ModeCase {
  int level;
  bool solid;
  AudioChoice audio;
};

std::vector<ModeCase> AllModes() {
  std::vector<ModeCase> modes;
  for (int level = 1; level <= 5; ++level)
    for (bool solid : {false, true})
      for (AudioChoice audio : {AUDIO_OFF, AUDIO_ON}) modes.push_back({level, solid, audio});
  return modes;
}

std::string Describe(const ModeCase& m) {
  return "level " + std::to_string(m.level) + (m.solid ? " solid" : "") +
         (m.audio == AUDIO_ON ? " audio on" : " audio off");
}

// Each kind of data alone, in every mode.
TEST(CompressorRoundTrip, EveryDataKindInEveryMode) {
  for (const ModeCase& mode : AllModes()) {
    CompressOptions options;
    options.level = mode.level;
    options.solid = mode.solid;
    options.audio = mode.audio;
    for (const DataCase& data : DATA_CASES) {
      EXPECT_EQ(RoundTripProblem({FileEntry("f.bin", data.make())}, options), "")
          << data.label << ", " << Describe(mode);
    }
  }
}

// All kinds in one archive, so that solid entries continue each other's tables,
// history, window and audio state, with directories and empty files in between.
TEST(CompressorRoundTrip, MixedArchiveInEveryMode) {
  std::vector<ArchiveEntry> entries;
  entries.push_back(FileEntry("a_empty_first.txt", {}));
  entries.push_back(DirectoryEntry("zelnar"));
  int n = 0;
  for (const DataCase& data : DATA_CASES) {
    entries.push_back(FileEntry("zelnar\\file" + std::to_string(n++), data.make()));
    if (n % 3 == 0) entries.push_back(FileEntry("zelnar\\empty" + std::to_string(n), {}));
  }
  entries.push_back(DirectoryEntry("zelnar\\sound"));
  entries.push_back(FileEntry("zelnar\\sound\\again.wav", PcmWave(8000, 2, 2, 4)));
  entries.push_back(FileEntry("zelnar\\text_again.txt", TextLike(20000, 2)));
  for (const ModeCase& mode : AllModes()) {
    CompressOptions options;
    options.level = mode.level;
    options.solid = mode.solid;
    options.audio = mode.audio;
    EXPECT_EQ(RoundTripProblem(entries, options), "") << Describe(mode);
  }
}

TEST(CompressorRoundTrip, StoredArchivesPlainAndSolid) {
  for (bool solid : {false, true}) {
    CompressOptions options;
    options.store = true;
    options.solid = solid;
    EXPECT_EQ(RoundTripProblem({DirectoryEntry("d"), FileEntry("d\\a", TextLike(50000, 1)), FileEntry("d\\b", {})},
                               options),
              "")
        << (solid ? "solid" : "plain");
  }
}

// Random small archives: a property test over mixed sizes and contents.
TEST(CompressorRoundTrip, RandomArchivesProperty) {
  std::mt19937 rng(99);
  for (int round = 0; round < 24; ++round) {
    std::vector<ArchiveEntry> entries;
    const int count = 1 + static_cast<int>(rng() % 6);
    for (int i = 0; i < count; ++i) {
      const size_t size = (rng() % 4 == 0) ? 0 : rng() % 30000;
      std::vector<uint8_t> data;
      switch (rng() % 4) {
        case 0: data = RandomBytes(size, rng()); break;
        case 1: data = TextLike(size, rng()); break;
        case 2: data = StructuredBinary(size, rng()); break;
        default: {
          // Few distinct bytes in short runs: many short matches and repeats.
          data.resize(size);
          for (auto& b : data) b = static_cast<uint8_t>("abc"[rng() % 3]);
        }
      }
      entries.push_back(FileEntry("e" + std::to_string(i), std::move(data)));
    }
    CompressOptions options;
    options.level = 1 + static_cast<int>(rng() % 5);
    options.solid = rng() % 2;
    options.audio = rng() % 3 == 0 ? AUDIO_ON : AUDIO_AUTO;
    EXPECT_EQ(RoundTripProblem(entries, options), "") << "round " << round;
  }
}

// ---- places where the format is delicate ---------------------------------------

// A block repeated exactly one window (1 MiB) later must be found and copied from
// the oldest byte the decoder still holds.
TEST(CompressorRoundTrip, MatchAtFullWindowDistance) {
  std::vector<uint8_t> data = RandomBytes(1048576, 11);
  const std::vector<uint8_t> head(data.begin(), data.begin() + 65536);
  data.insert(data.end(), head.begin(), head.end());
  CompressOptions options;
  options.level = 3;
  options.audio = AUDIO_OFF;
  CompressResult result;
  ASSERT_EQ(RoundTripProblem({FileEntry("far.bin", data)}, options, &result), "");
  // The repeated 64 KiB cost almost nothing: the match was used.
  EXPECT_LT(result.entries[0].packed, 1048576u + 4096u);
}

// More than three windows of data with repeats across the wrap point.
TEST(CompressorRoundTrip, WindowWrapsSeveralTimes) {
  std::vector<uint8_t> data;
  const std::vector<uint8_t> text = TextLike(700000, 12);
  for (int i = 0; i < 5; ++i) {
    data.insert(data.end(), text.begin(), text.end());
    auto noise = RandomBytes(5000, 13 + i);
    data.insert(data.end(), noise.begin(), noise.end());
  }
  for (bool solid : {false, true}) {
    CompressOptions options;
    options.level = 2;
    options.solid = solid;
    options.audio = AUDIO_OFF;
    auto split = data.size() / 2;
    EXPECT_EQ(RoundTripProblem({FileEntry("a", {data.begin(), data.begin() + split}),
                                FileEntry("b", {data.begin() + split, data.end()})},
                               options),
              "")
        << (solid ? "solid" : "plain");
  }
}

// Long runs are sent as one match and repeats of it; they must end exactly at the
// entry's end.
TEST(CompressorRoundTrip, LongRunsEndExactly) {
  for (size_t size : {size_t{259}, size_t{260}, size_t{261}, size_t{4000001}}) {
    CompressOptions options;
    options.level = 3;
    options.solid = true;
    CompressResult result;
    EXPECT_EQ(RoundTripProblem({FileEntry("run1", std::vector<uint8_t>(size, 'x')),
                                FileEntry("run2", std::vector<uint8_t>(size, 'y'))},
                               options, &result),
              "")
        << size;
    if (size > 1000000) {
      EXPECT_LT(result.entries[0].packed, size / 100) << "runs should cost next to nothing";
    }
  }
}

// Matches at both sides of the distances where the decoder lengthens matches
// (257, 8192, 262144), of lengths around the smallest and largest it can express.
TEST(CompressorRoundTrip, LengthIncrementBoundaries) {
  const uint32_t distances[] = {255, 256, 257, 258, 8191, 8192, 8193, 262143, 262144, 262145};
  const uint32_t lengths[] = {2, 3, 4, 5, 6, 257, 258, 259, 260, 261};
  std::mt19937 rng(5);
  for (int level : {1, 3, 5}) {
    std::vector<uint8_t> data = RandomBytes(300000, 21);
    for (uint32_t d : distances) {
      for (uint32_t l : lengths) {
        // Copy l bytes from d back, then a random separator so matches do not merge.
        const size_t at = data.size();
        for (uint32_t i = 0; i < l; ++i) data.push_back(data[at + i - d]);
        for (int i = 0; i < 3; ++i) data.push_back(static_cast<uint8_t>(rng()));
        // The same distance again soon after: recorded-distance symbols.
        const size_t again = data.size();
        for (uint32_t i = 0; i < l; ++i) data.push_back(data[again + i - d]);
        data.push_back(static_cast<uint8_t>(rng()));
      }
    }
    CompressOptions options;
    options.level = level;
    options.audio = AUDIO_OFF;
    EXPECT_EQ(RoundTripProblem({FileEntry("inc.bin", data)}, options), "") << "level " << level;
  }
}

// Audio blocks must actually be chosen for sound and win against LZ there.
TEST(CompressorRoundTrip, AudioBlocksWinOnSound) {
  const auto wave = PcmWave(60000, 2, 2, 8);
  CompressOptions lz;
  lz.audio = AUDIO_OFF;
  CompressOptions audio;
  audio.audio = AUDIO_AUTO;
  CompressResult plain, sound;
  ASSERT_EQ(RoundTripProblem({FileEntry("s.wav", wave)}, lz, &plain), "");
  ASSERT_EQ(RoundTripProblem({FileEntry("s.wav", wave)}, audio, &sound), "");
  EXPECT_TRUE(sound.entries[0].audio);
  EXPECT_LT(sound.entries[0].packed, plain.entries[0].packed * 9 / 10);
}

}  // namespace
