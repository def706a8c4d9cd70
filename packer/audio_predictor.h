// The decoder's audio predictor, mirrored for the encoder: the same per-channel
// state and adaptation, run forward on the real bytes so that each byte becomes the
// symbol the decoder turns back into it. Any difference from the decoder's
// arithmetic would corrupt every following byte, so this stays a literal mirror.
#pragma once

#include <cstddef>
#include <cstdint>

struct AudioChannelModel {
  int32_t weight[5] = {0, 0, 0, 0, 0};  // weights of term[0..3] and of the shared step, in eighths
  int32_t term[4] = {0, 0, 0, 0};       // last step, its change, two earlier changes
  int32_t last_step = 0;                // signed difference of the channel's last two bytes
  uint32_t error_sum[11] = {};          // error measures since the last adaptation
  uint32_t count = 0;                   // bytes of the channel since the reset
  int32_t prev_byte = 0;                // the channel's last byte
};

struct AudioModel {
  AudioChannelModel channels[4];  // per-channel predictors
  int32_t shared_step = 0;        // step of the last audio byte on any channel
};

// The symbol that makes the decoder produce byte on channel, and the state update
// the decoder makes for it.
uint8_t EncodeAudioByte(AudioModel* model, int channel, uint8_t byte);
