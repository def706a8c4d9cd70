// The adaptation step of the encoder's audio predictor, out of line: it runs once
// every 32 bytes of a channel, while the per-byte part is inline in the header.
#include "packer/audio_predictor.h"

void AdaptAudioChannel(AudioChannelModel* c) {
  uint16_t sums[16];
  for (int i = 0; i < 8; ++i) {
    sums[i] = static_cast<uint16_t>(c->error_low[i]);
    sums[8 + i] = static_cast<uint16_t>(c->error_high[i]);
  }
  c->error_low = AudioLanes{};
  c->error_high = AudioLanes{};
  // The first of equal sums wins, as in the decoder.
  int k = 0;
  for (int i = 1; i < 11; ++i)
    if (sums[i] < sums[k]) k = i;
  if (k == 0) return;
  // Odd measures lower weight (k - 1) / 2, even ones raise it; the bounds let a
  // weight reach -17 but not 17, exactly as the decoder's.
  int32_t& w = c->weight[(k - 1) / 2];
  if (k % 2 == 1) {
    if (w >= -16) w -= 1;
  } else if (w < 16) {
    w += 1;
  }
}
