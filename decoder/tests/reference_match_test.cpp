// The fast decoder against the plain reference model: same bytes, same progress
// reports, same early-end verdicts, over random well-formed streams (every kind of
// command, LZ and audio blocks, solid chains, window wrap) and over random bytes.
#include <gtest/gtest.h>

#include <random>

#include "decoder/tests/harness.h"
#include "decoder/tests/reference_decoder.h"
#include "decoder/tests/stream_generator.h"

namespace {

// Decodes the entries with both decoders; the report numbered stop_at_report (from
// 0) is answered with -1. Well-formed runs must also decode in full.
void ExpectSameRun(const std::vector<ReferenceEntry>& entries, int stop_at_report = -1, bool well_formed = false) {
  ReferenceDecoder reference;
  DecoderHarness fast;
  int reference_calls = 0;
  int fast_calls = 0;
  reference.on_progress = [&](const ReferenceProgress&) { return reference_calls++ == stop_at_report ? -1 : 0; };
  fast.on_progress = [&](const ReferenceProgress&) { return fast_calls++ == stop_at_report ? -1 : 0; };
  for (size_t i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE("entry " + std::to_string(i));
    const ReferenceResult want = reference.Decode(entries[i]);
    const ReferenceResult got = fast.Decode(entries[i]);
    ASSERT_EQ(got.output.size(), want.output.size());
    ASSERT_TRUE(got.output == want.output);
    ASSERT_EQ(got.data_ended, want.data_ended);
    ASSERT_EQ(got.aborted, want.aborted);
    ASSERT_EQ(fast.reports, reference.reports);
    if (want.aborted) return;
    if (well_formed) {
      ASSERT_FALSE(want.data_ended);
      if (entries[i].write) {
        ASSERT_GE(want.output.size(), static_cast<size_t>(entries[i].unpacked_size));
      }
    }
  }
}

struct RunShape {
  const char* name;
  uint32_t entries;     // entries in the run
  uint32_t max_target;  // largest output of one entry
  double solid_chance;  // chance that an entry continues the previous one
  double audio_chance;  // chance that a block is audio
  bool skip_some;       // some entries decoded without output
};

void PrintTo(const RunShape& shape, std::ostream* os) { *os << shape.name; }

const RunShape kShapes[] = {
    {"small non-solid entries", 6, 400, 0.0, 0.25, false},
    {"solid chains of mixed sizes", 5, 40000, 0.8, 0.25, true},
    {"audio-heavy solid chain", 4, 30000, 0.8, 0.8, false},
    {"LZ only, refills", 3, 70000, 0.5, 0.0, false},
};

class RandomStreams : public ::testing::TestWithParam<RunShape> {};

TEST_P(RandomStreams, FastDecoderMatchesReference) {
  const RunShape shape = GetParam();
  for (uint32_t seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    StreamGenerator gen(seed * 7919);
    gen.audio_chance = shape.audio_chance;
    std::mt19937 rng(seed);
    std::vector<ReferenceEntry> entries;
    for (uint32_t i = 0; i < shape.entries; ++i) {
      const bool solid = i > 0 && std::bernoulli_distribution(shape.solid_chance)(rng);
      ReferenceEntry e = gen.Entry(std::uniform_int_distribution<uint32_t>(0, shape.max_target)(rng), solid);
      if (shape.skip_some) e.write = std::bernoulli_distribution(0.7)(rng);
      // Now and then the size ends inside the last command.
      if (e.unpacked_size > 0 && std::bernoulli_distribution(0.2)(rng)) e.unpacked_size -= 1;
      entries.push_back(std::move(e));
    }
    ExpectSameRun(entries, -1, true);
  }
}

INSTANTIATE_TEST_SUITE_P(Shapes, RandomStreams, ::testing::ValuesIn(kShapes),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           for (char& c : name) {
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

// More than two windows of output: wrap-around, in-loop write-outs and their
// reports, matches over the whole window, and a stop at the second report.
TEST(LongStreams, WindowWrapMatchesReference) {
  StreamGenerator gen(42);
  gen.switch_chance = 0.0005;
  gen.audio_chance = 0.1;
  std::vector<ReferenceEntry> entries;
  entries.push_back(gen.Entry(1300000, false));
  entries.push_back(gen.Entry(1100000, true));
  ExpectSameRun(entries, -1, true);
  ExpectSameRun(entries, 1);
}

// Any bytes at all: both decoders must agree, also on where the data ran out.
TEST(RandomBytes, FastDecoderMatchesReference) {
  std::mt19937 rng(2024);
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::vector<ReferenceEntry> entries;
    const int count = std::uniform_int_distribution<int>(1, 3)(rng);
    for (int i = 0; i < count; ++i) {
      ReferenceEntry e;
      const size_t size = std::uniform_int_distribution<size_t>(0, round % 3 == 0 ? 20000 : 600)(rng);
      const int zero_bias = std::uniform_int_distribution<int>(0, 3)(rng);
      for (size_t k = 0; k < size; ++k) {
        uint8_t b = static_cast<uint8_t>(rng());
        for (int z = 0; z < zero_bias; ++z) b &= static_cast<uint8_t>(rng());
        e.packed.push_back(b);
      }
      e.unpacked_size = std::uniform_int_distribution<int32_t>(0, 300000)(rng);
      e.solid = i > 0 && (rng() & 1);
      e.write = (rng() % 4) != 0;
      entries.push_back(std::move(e));
    }
    ExpectSameRun(entries);
  }
}

}  // namespace
