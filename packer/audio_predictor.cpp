// The encoder's audio predictor, one channel of a run at a time. Every line below
// mirrors a step of the decoder's PredictAudioByte; only the order of work between
// channels differs, which no channel can see.
#include "packer/audio_predictor.h"

namespace {

int32_t SignedByte(int32_t value) { return static_cast<int8_t>(static_cast<uint8_t>(value & 0xFF)); }

// Moves one weight by the smallest error sum and clears the sums (every 32 bytes).
inline void Adapt(AudioChannelModel& c) {
  uint16_t sums[16];
  for (int i = 0; i < 8; ++i) {
    sums[i] = static_cast<uint16_t>(c.error_low[i]);
    sums[8 + i] = static_cast<uint16_t>(c.error_high[i]);
  }
  c.error_low = AudioLanes{};
  c.error_high = AudioLanes{};
  // The first of equal sums wins, as in the decoder.
  int k = 0;
  for (int i = 1; i < 11; ++i)
    if (sums[i] < sums[k]) k = i;
  if (k == 0) return;
  // Odd measures lower weight (k - 1) / 2, even ones raise it; the bounds let a
  // weight reach -17 but not 17, exactly as the decoder's.
  int32_t& w = c.weight[(k - 1) / 2];
  if (k % 2 == 1) {
    if (w >= -16) w -= 1;
  } else if (w < 16) {
    w += 1;
  }
}

}  // namespace

bool SameAudioModel(const AudioModel& a, const AudioModel& b) {
  if (a.shared_step != b.shared_step) return false;
  for (int c = 0; c < 4; ++c) {
    const AudioChannelModel& x = a.channels[c];
    const AudioChannelModel& y = b.channels[c];
    for (int i = 0; i < 5; ++i)
      if (x.weight[i] != y.weight[i]) return false;
    for (int i = 0; i < 4; ++i)
      if (x.term[i] != y.term[i]) return false;
    if (x.last_step != y.last_step || x.count != y.count || x.prev_byte != y.prev_byte) return false;
    for (int i = 0; i < 8; ++i)
      if (x.error_low[i] != y.error_low[i] || x.error_high[i] != y.error_high[i]) return false;
  }
  return true;
}

void EncodeAudioRun(AudioModel* model, int channels, int* phase, const uint8_t* bytes, size_t count,
                    uint8_t* symbols) {
  if (count == 0) return;
  const size_t stride = static_cast<size_t>(channels);
  const int first = *phase;
  int32_t start_prev[4];
  for (int c = 0; c < 4; ++c) start_prev[c] = model->channels[c].prev_byte;
  // The step the decoder records for byte g: its difference from the channel's byte before.
  auto step_at = [&](size_t g) {
    const int32_t prev = g >= stride ? bytes[g - stride] : start_prev[(static_cast<size_t>(first) + g) % stride];
    return SignedByte(bytes[g] - prev);
  };
  for (size_t k = 0; k < stride && k < count; ++k) {
    AudioChannelModel& stored = model->channels[(static_cast<size_t>(first) + k) % stride];
    AudioChannelModel c = stored;  // a local copy the compiler can keep in registers
    for (size_t g = k; g < count; g += stride) {
      const int32_t shared = g == 0 ? model->shared_step : step_at(g - 1);
      c.count += 1;
      c.term[3] = c.term[2];
      c.term[2] = c.term[1];
      c.term[1] = c.last_step - c.term[0];
      c.term[0] = c.last_step;
      const int32_t p = 8 * c.prev_byte + c.weight[0] * c.term[0] + c.weight[1] * c.term[1] +
                        c.weight[2] * c.term[2] + c.weight[3] * c.term[3] + c.weight[4] * shared;
      // The decoder computes byte = ((p >> 3) - s) & 255, so s = ((p >> 3) - byte) & 255.
      const uint8_t s = static_cast<uint8_t>(((p >> 3) - bytes[g]) & 255);
      symbols[g] = s;
      // Sum i measures |e - offset[i]|; e, the terms and the step all fit 16 bits, and
      // so do their differences (at most 1024 + 255). The padding lanes add |e - e| = 0.
      const int16_t e = static_cast<int16_t>(8 * static_cast<int8_t>(s));
      const int16_t t0 = static_cast<int16_t>(c.term[0]), t1 = static_cast<int16_t>(c.term[1]);
      const int16_t t2 = static_cast<int16_t>(c.term[2]), t3 = static_cast<int16_t>(c.term[3]);
      const int16_t sh = static_cast<int16_t>(shared);
      const AudioLanes all_e = AudioLanes{} + e;
      const AudioLanes low = all_e - AudioLanes{0, t0, static_cast<int16_t>(-t0), t1, static_cast<int16_t>(-t1), t2,
                                                static_cast<int16_t>(-t2), t3};
      const AudioLanes high = all_e - AudioLanes{static_cast<int16_t>(-t3), sh, static_cast<int16_t>(-sh), e, e, e, e, e};
      c.error_low += low < 0 ? -low : low;
      c.error_high += high < 0 ? -high : high;
      c.last_step = SignedByte(bytes[g] - c.prev_byte);
      c.prev_byte = bytes[g];
      if (c.count % 32 == 0) Adapt(c);
    }
    stored = c;
  }
  model->shared_step = step_at(count - 1);
  *phase = static_cast<int>((static_cast<size_t>(first) + count) % stride);
}
