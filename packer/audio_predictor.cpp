// One audio byte: predict from the channel's last byte, its recent steps and the
// last step on any channel; send the difference; adapt one weight every 32 bytes
// of the channel by the smallest of eleven error sums.
#include "packer/audio_predictor.h"

#include <cstdlib>

uint8_t EncodeAudioByte(AudioModel* model, int channel, uint8_t byte) {
  AudioChannelModel& c = model->channels[channel];
  c.count += 1;
  c.term[3] = c.term[2];
  c.term[2] = c.term[1];
  c.term[1] = c.last_step - c.term[0];
  c.term[0] = c.last_step;
  const int32_t p = 8 * c.prev_byte + c.weight[0] * c.term[0] + c.weight[1] * c.term[1] + c.weight[2] * c.term[2] +
                    c.weight[3] * c.term[3] + c.weight[4] * model->shared_step;
  const int32_t prediction = (p >> 3) & 255;
  // The decoder computes byte = (prediction - s) & 255.
  const uint8_t s = static_cast<uint8_t>((prediction - byte) & 255);
  const int32_t e = 8 * static_cast<int32_t>(static_cast<int8_t>(s));
  const int32_t shared = model->shared_step;
  c.error_sum[0] += static_cast<uint32_t>(std::abs(e));
  c.error_sum[1] += static_cast<uint32_t>(std::abs(e - c.term[0]));
  c.error_sum[2] += static_cast<uint32_t>(std::abs(e + c.term[0]));
  c.error_sum[3] += static_cast<uint32_t>(std::abs(e - c.term[1]));
  c.error_sum[4] += static_cast<uint32_t>(std::abs(e + c.term[1]));
  c.error_sum[5] += static_cast<uint32_t>(std::abs(e - c.term[2]));
  c.error_sum[6] += static_cast<uint32_t>(std::abs(e + c.term[2]));
  c.error_sum[7] += static_cast<uint32_t>(std::abs(e - c.term[3]));
  c.error_sum[8] += static_cast<uint32_t>(std::abs(e + c.term[3]));
  c.error_sum[9] += static_cast<uint32_t>(std::abs(e - shared));
  c.error_sum[10] += static_cast<uint32_t>(std::abs(e + shared));
  c.last_step = static_cast<int8_t>(static_cast<uint8_t>(byte - c.prev_byte));
  model->shared_step = c.last_step;
  c.prev_byte = byte;
  if (c.count % 32 == 0) {
    int k = 0;
    uint32_t smallest = c.error_sum[0];
    for (int i = 1; i < 11; ++i) {
      if (c.error_sum[i] < smallest) {
        smallest = c.error_sum[i];
        k = i;
      }
    }
    for (uint32_t& sum : c.error_sum) sum = 0;
    if (k > 0) {
      int32_t& w = c.weight[(k - 1) / 2];
      if (k % 2 == 1) {
        if (w >= -16) w -= 1;
      } else if (w < 16) {
        w += 1;
      }
    }
  }
  return s;
}
