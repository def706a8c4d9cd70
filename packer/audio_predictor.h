// The decoder's audio predictor, mirrored for the encoder: the same per-channel
// state and adaptation, run forward on the real bytes so that each byte becomes the
// symbol the decoder turns back into it. Any difference from the decoder's
// arithmetic would corrupt every following byte, so this stays a literal mirror.
// The per-byte part is inline, with the eleven error sums in two vectors of
// 16-bit lanes: the encoder runs it for every audio byte, twice.
#pragma once

#include <cstddef>
#include <cstdint>

// GCC vector extensions: SSE2 on x86-64, plain code elsewhere.
typedef int16_t AudioLanes __attribute__((vector_size(16)));

struct AudioChannelModel {
  int32_t weight[5] = {0, 0, 0, 0, 0};  // weights of term[0..3] and of the shared step, in eighths
  int32_t term[4] = {0, 0, 0, 0};       // last step, its change, two earlier changes
  int32_t last_step = 0;                // signed difference of the channel's last two bytes
  uint32_t count = 0;                   // bytes of the channel since the reset
  int32_t prev_byte = 0;                // the channel's last byte
  // Error measures since the last adaptation, lanes 0..7 and 8..15 (11..15 stay 0).
  // A sum gathers at most 32 terms of at most 1279, so 16 unsigned bits hold it.
  AudioLanes error_low = {};
  AudioLanes error_high = {};
};

struct AudioModel {
  AudioChannelModel channels[4];  // per-channel predictors
  int32_t shared_step = 0;        // step of the last audio byte on any channel
};

// Moves one weight by the smallest error sum and clears the sums (every 32 bytes).
void AdaptAudioChannel(AudioChannelModel* c);

// The symbol that makes the decoder produce byte on channel, and the state update
// the decoder makes for it.
inline uint8_t EncodeAudioByte(AudioModel* model, int channel, uint8_t byte) {
  AudioChannelModel& c = model->channels[channel];
  c.count += 1;
  c.term[3] = c.term[2];
  c.term[2] = c.term[1];
  c.term[1] = c.last_step - c.term[0];
  c.term[0] = c.last_step;
  const int32_t shared = model->shared_step;
  const int32_t p = 8 * c.prev_byte + c.weight[0] * c.term[0] + c.weight[1] * c.term[1] + c.weight[2] * c.term[2] +
                    c.weight[3] * c.term[3] + c.weight[4] * shared;
  // The decoder computes byte = ((p >> 3) - s) & 255, so s = ((p >> 3) - byte) & 255.
  const uint8_t s = static_cast<uint8_t>(((p >> 3) - byte) & 255);
  // Sum i measures |e - offset[i]|; e, the terms and the step all fit 16 bits, and so
  // do their differences (at most 1024 + 255). The padding lanes add |e - e| = 0.
  const int16_t e = static_cast<int16_t>(8 * static_cast<int8_t>(s));
  const int16_t t0 = static_cast<int16_t>(c.term[0]), t1 = static_cast<int16_t>(c.term[1]);
  const int16_t t2 = static_cast<int16_t>(c.term[2]), t3 = static_cast<int16_t>(c.term[3]);
  const int16_t sh = static_cast<int16_t>(shared);
  const AudioLanes low = AudioLanes{e, e, e, e, e, e, e, e} - AudioLanes{0, t0, static_cast<int16_t>(-t0), t1,
                                                                       static_cast<int16_t>(-t1), t2,
                                                                       static_cast<int16_t>(-t2), t3};
  const AudioLanes high = AudioLanes{e, e, e, e, e, e, e, e} -
                          AudioLanes{static_cast<int16_t>(-t3), sh, static_cast<int16_t>(-sh), e, e, e, e, e};
  c.error_low += low < 0 ? -low : low;
  c.error_high += high < 0 ? -high : high;
  c.last_step = static_cast<int8_t>(static_cast<uint8_t>(byte - c.prev_byte));
  model->shared_step = c.last_step;
  c.prev_byte = byte;
  if (c.count % 32 == 0) AdaptAudioChannel(&c);
  return s;
}
