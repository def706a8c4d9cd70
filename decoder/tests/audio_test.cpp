// Audio decoding: the predictor's first bytes, its adaptation (timing per channel,
// the smallest sum with ties to the lowest index, the weight bounds), the step
// shared between channels, and the switch between audio and LZ blocks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>

#include "decoder/tests/harness.h"
#include "tests/support/bit_writer.h"

namespace {

std::unique_ptr<DecoderState> FreshState() {
  auto d = std::make_unique<DecoderState>();
  std::memset(static_cast<void*>(d.get()), 0, sizeof(DecoderState));
  d->channel_count = 1;
  return d;
}

uint32_t ErrorSum(const DecoderState& d, int32_t channel, int index = 0) {
  uint32_t sums[11];
  AudioErrorSums(&d, channel, sums);
  return sums[index];
}

int32_t Signed(uint32_t byte) { return byte >= 128 ? static_cast<int32_t>(byte) - 256 : static_cast<int32_t>(byte); }

TEST(AudioPredictor, ErrorSumsAreTheElevenDistancesFromTheTerms) {
  // Three channels of pseudo-random symbols with weights held at 0 (so outputs
  // and steps are simple to follow): after every byte the sums must equal the
  // measures added up one byte at a time, also across the 32-byte folds.
  auto d = FreshState();
  d->channel_count = 3;
  struct Mirror {
    int32_t term[4] = {}, last_step = 0, prev = 0;
    uint32_t count = 0, sums[11] = {};
  } m[3];
  int32_t shared = 0;
  uint32_t seed = 12345;
  for (int i = 0; i < 3 * 100; ++i) {
    seed = seed * 1103515245 + 12345;
    const uint32_t s = (seed >> 16) & 255;
    const int32_t c = d->current_channel;
    for (int32_t& w : d->channels[c].weight) w = 0;
    Mirror& k = m[c];
    k.term[3] = k.term[2];
    k.term[2] = k.term[1];
    k.term[1] = k.last_step - k.term[0];
    k.term[0] = k.last_step;
    const int32_t e = 8 * Signed(s);
    const int32_t offsets[11] = {0,           k.term[0], -k.term[0], k.term[1], -k.term[1], k.term[2],
                                 -k.term[2],  k.term[3], -k.term[3], shared,    -shared};
    for (int j = 0; j < 11; ++j) k.sums[j] += static_cast<uint32_t>(std::abs(e - offsets[j]));
    const uint8_t out = PredictAudioByte(d.get(), s);
    ASSERT_EQ(out, static_cast<uint8_t>(k.prev - static_cast<int32_t>(s))) << i;
    k.last_step = Signed(static_cast<uint8_t>(out - k.prev));
    shared = k.last_step;
    k.prev = out;
    if (++k.count % 32 == 0) std::memset(k.sums, 0, sizeof k.sums);
    for (int j = 0; j < 11; ++j) ASSERT_EQ(ErrorSum(*d, c, j), k.sums[j]) << "byte " << i << " sum " << j;
    d->current_channel = (c + 1) % 3;
  }
}

TEST(AudioPredictor, WholeLogSumsAgreeOnEveryPath) {
  // Full logs of random values over their whole ranges, extremes included: the
  // portable and the widest path give the sums added up one byte at a time.
  std::mt19937 rng(77);
  for (int round = 0; round < 200; ++round) {
    AudioErrorLog log{};
    auto pick = [&](int low, int high) {
      return static_cast<int16_t>(std::uniform_int_distribution<int>(low, high)(rng));
    };
    const bool extremes = round % 4 == 0;
    for (uint32_t k = 0; k < AUDIO_ADAPT_BYTES; ++k) {
      log.symbol[k] = extremes ? (k % 2 ? 128 : 127) : pick(0, 255);
      log.step[k] = extremes ? -128 : pick(-128, 127);
      log.shared[k] = extremes ? 127 : pick(-128, 127);
    }
    for (int16_t& c : log.change) c = extremes ? (round % 8 ? -255 : 255) : pick(-255, 255);
    uint32_t want[11] = {};
    for (uint32_t k = 0; k < AUDIO_ADAPT_BYTES; ++k) {
      const int32_t e = 8 * Signed(static_cast<uint32_t>(log.symbol[k]));
      const int32_t t0 = log.step[k], sh = log.shared[k];
      const int32_t t1 = log.change[AUDIO_CHANGE_HISTORY + k], t2 = log.change[AUDIO_CHANGE_HISTORY - 1 + k],
                    t3 = log.change[AUDIO_CHANGE_HISTORY - 2 + k];
      const int32_t offsets[11] = {0, t0, -t0, t1, -t1, t2, -t2, t3, -t3, sh, -sh};
      for (int j = 0; j < 11; ++j) want[j] += static_cast<uint32_t>(std::abs(e - offsets[j]));
    }
    for (const bool widest : {false, true}) {
      uint32_t got[11] = {};
      AddWholeErrorLog(log, widest, got);
      for (int j = 0; j < 11; ++j) {
        ASSERT_EQ(got[j], want[j]) << "round " << round << " sum " << j << " widest " << widest;
      }
    }
  }
}

TEST(AudioPredictor, FirstByteOfAChannelIsMinusTheSymbol) {
  const std::pair<uint32_t, uint8_t> cases[] = {{0, 0}, {1, 255}, {255, 1}, {128, 128}, {10, 246}};
  for (const auto& [symbol, expected] : cases) {
    auto d = FreshState();
    EXPECT_EQ(PredictAudioByte(d.get(), symbol), expected) << symbol;
  }
}

TEST(AudioPredictor, WithZeroWeightsTheSymbolIsSubtractedFromThePreviousByte) {
  auto d = FreshState();
  const uint32_t symbols[] = {246, 0, 3, 0, 250, 200};
  uint8_t previous = 0;
  for (uint32_t s : symbols) {
    const uint8_t out = PredictAudioByte(d.get(), s);
    EXPECT_EQ(out, static_cast<uint8_t>(previous - s)) << s;
    previous = out;
  }
}

TEST(AudioPredictor, ChannelsAdaptAfterTheirOwnThirtySecondByte) {
  // Two channels from a reset: channel 0 adapts after the 63rd byte of the data,
  // channel 1 after the 64th. An adaptation empties the channel's sums.
  auto d = FreshState();
  d->channel_count = 2;
  for (int i = 1; i <= 64; ++i) {
    PredictAudioByte(d.get(), 7);  // nonzero symbols give nonzero sums
    if (i == 63) {
      EXPECT_EQ(d->channels[0].count, 32u);
      EXPECT_EQ(ErrorSum(*d, 0), 0u);
      EXPECT_NE(ErrorSum(*d, 1), 0u);
    }
    d->current_channel = (d->current_channel + 1) % 2;
  }
  EXPECT_EQ(d->channels[1].count, 32u);
  EXPECT_EQ(ErrorSum(*d, 1), 0u);
}

struct AdaptCase {
  const char* name;
  uint32_t sums[11];
  int32_t weights_before[5];
  int32_t weights_after[5];
};

TEST(AudioPredictor, AdaptationMovesTheWeightOfTheSmallestSum) {
  const AdaptCase cases[] = {
      {"all sums equal: no change", {5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5}, {1, 2, 3, 4, 5}, {1, 2, 3, 4, 5}},
      {"sums 3 and 4 tie smallest: weight 1 decreases",
       {9, 9, 9, 2, 2, 9, 9, 9, 9, 9, 9}, {0, 0, 0, 0, 0}, {0, -1, 0, 0, 0}},
      {"sum 2 smallest: weight 0 increases", {9, 9, 1, 9, 9, 9, 9, 9, 9, 9, 9}, {3, 0, 0, 0, 0}, {4, 0, 0, 0, 0}},
      {"sum 8 smallest: weight 3 increases", {9, 9, 9, 9, 9, 9, 9, 9, 1, 9, 9}, {0, 0, 0, 0, 0}, {0, 0, 0, 1, 0}},
      {"a weight at -16 goes down to -17", {9, 9, 9, 9, 9, 9, 9, 9, 9, 1, 9}, {0, 0, 0, 0, -16}, {0, 0, 0, 0, -17}},
      {"and stays there", {9, 9, 9, 9, 9, 9, 9, 9, 9, 1, 9}, {0, 0, 0, 0, -17}, {0, 0, 0, 0, -17}},
      {"a weight at 16 does not rise", {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 1}, {0, 0, 0, 0, 16}, {0, 0, 0, 0, 16}},
      {"a weight at 15 rises to 16", {9, 9, 9, 9, 9, 9, 5, 9, 9, 9, 9}, {0, 0, 15, 0, 0}, {0, 0, 16, 0, 0}},
      {"sum 0 wins a tie with a later one", {3, 9, 9, 9, 9, 3, 9, 9, 9, 9, 9}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}},
  };
  for (const AdaptCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto d = FreshState();
    AudioChannel& ch = d->channels[0];
    // Symbol 0 from the reset keeps every byte, step and term 0 whatever the
    // weights, so 31 of them add 0 and the preset sums decide the 32nd byte.
    for (int i = 0; i < 31; ++i) PredictAudioByte(d.get(), 0);
    std::memcpy(d->audio_logs[0].error_sum, c.sums, sizeof c.sums);
    std::memcpy(ch.weight, c.weights_before, sizeof ch.weight);
    PredictAudioByte(d.get(), 0);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(ch.weight[i], c.weights_after[i]) << i;
    uint32_t sums[11];
    AudioErrorSums(d.get(), 0, sums);
    for (int i = 0; i < 11; ++i) EXPECT_EQ(sums[i], 0u) << i;
  }
}

TEST(AudioPredictor, SharedStepLinksTheChannels) {
  auto d = FreshState();
  d->channel_count = 2;
  d->channels[1].prev_byte = 100;
  d->channels[1].weight[4] = 8;  // one whole shared step
  EXPECT_EQ(PredictAudioByte(d.get(), 246), 10);  // channel 0: 0 -> 10, a step of +10
  EXPECT_EQ(d->shared_step, 10);
  d->current_channel = 1;
  EXPECT_EQ(PredictAudioByte(d.get(), 0), 110);  // 100 + 10 predicted, symbol 0
  EXPECT_EQ(d->channels[1].last_step, 10);
}

TEST(AudioPredictor, StepsAreSignedBytes) {
  auto d = FreshState();
  EXPECT_EQ(PredictAudioByte(d.get(), 56), 200);  // 0 -> 200: a step of -56
  EXPECT_EQ(d->channels[0].last_step, -56);
  EXPECT_EQ(d->shared_step, -56);
}

// ---- audio blocks in the stream --------------------------------------------------

std::vector<uint8_t> AudioLengths(uint32_t channels) { return std::vector<uint8_t>(257 * channels, 9); }

TEST(AudioBlocks, LzBlockInBetweenLeavesTheChannelsWhereTheyWere) {
  // A: six audio bytes on two channels. B: the same with an LZ block holding one
  // literal after the third byte. B gives A's bytes with the literal inserted.
  const uint32_t symbols[] = {246, 3, 250, 7, 0, 128};
  const PrefixCode code(std::vector<uint8_t>(257, 9));
  BitWriter a;
  PutTables(a, true, 2, AudioLengths(2));
  for (uint32_t s : symbols) code.Put(a, s);
  const ReferenceResult plain = DecodeOne(a.bytes(), 6);
  ASSERT_EQ(plain.output.size(), 6u);

  for (bool delta : {false, true}) {
    SCOPED_TRACE(delta ? "audio tables again as deltas" : "audio tables again in full");
    BitWriter b;
    PutTables(b, true, 2, AudioLengths(2));
    for (int i = 0; i < 3; ++i) code.Put(b, symbols[i]);
    code.Put(b, 256);  // new tables: LZ
    const LzBlockWriter lz = FlatLzBlock();
    const std::vector<uint8_t> lz_lengths = lz.AllLengths();
    const std::vector<uint8_t> audio_saved = AudioLengths(2);
    PutTables(b, false, 1, lz_lengths, &audio_saved);
    lz.Literal(b, 'x');
    lz.NewTables(b);
    std::vector<uint8_t> base(1028, 0);
    std::copy(audio_saved.begin(), audio_saved.end(), base.begin());
    std::copy(lz_lengths.begin(), lz_lengths.end(), base.begin());
    if (delta) {
      PutTables(b, true, 2, AudioLengths(2), &base);
    } else {
      PutTables(b, true, 2, AudioLengths(2));
    }
    for (int i = 3; i < 6; ++i) code.Put(b, symbols[i]);
    const ReferenceResult mixed = DecodeOne(b.bytes(), 7);
    std::vector<uint8_t> expected(plain.output.begin(), plain.output.begin() + 3);
    expected.push_back('x');
    expected.insert(expected.end(), plain.output.begin() + 3, plain.output.end());
    EXPECT_EQ(mixed.output, expected);
  }
}

TEST(AudioBlocks, FourChannelsTakeTurns) {
  // Symbol 246 on each channel's first byte gives 10; the next round's symbol 0
  // repeats each channel's own previous byte, not the last byte of the stream.
  const PrefixCode code(std::vector<uint8_t>(257, 9));
  BitWriter w;
  PutTables(w, true, 4, AudioLengths(4));
  for (uint32_t s : {246u, 236u, 226u, 216u, 0u, 0u, 0u, 0u}) code.Put(w, s);
  const ReferenceResult r = DecodeOne(w.bytes(), 8);
  EXPECT_EQ(r.output, (std::vector<uint8_t>{10, 20, 30, 40, 10, 20, 30, 40}));
}

}  // namespace
