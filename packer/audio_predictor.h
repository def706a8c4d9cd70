// The decoder's audio predictor, mirrored for the encoder: the same per-channel
// state and adaptation, run forward on the real bytes so that each byte becomes the
// symbol the decoder turns back into it. Any difference from the decoder's
// arithmetic would corrupt every following byte, so this stays a literal mirror.
// The encoder knows every byte in advance, so it runs one channel at a time with
// its state in registers: the only link between channels, the step of the byte
// just before, comes straight from the input.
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

// Whether two models are in the same state (every field of every channel).
bool SameAudioModel(const AudioModel& a, const AudioModel& b);

// The symbols that make the decoder produce bytes[0 .. count - 1] on channels
// taking turns from *phase, with the state updates the decoder makes for them;
// *phase becomes the channel of the next byte.
void EncodeAudioRun(AudioModel* model, int channels, int* phase, const uint8_t* bytes, size_t count,
                    uint8_t* symbols);
