// Audio blocks: each byte is coded as its difference from a prediction made of the
// channel's previous byte, its recent steps and the last step on any channel,
// with weights that adapt every 32 bytes of a channel. The arithmetic is signed
// 32-bit throughout; the sums stay far inside that range.
#include <cstdlib>
#include <cstring>

#include "archive/extraction.h"
#include "decoder/decoder.h"
#include "decoder/steps.h"

namespace {
constexpr uint32_t SYMBOL_NEW_TABLES = 256;
constexpr uint32_t ADAPT_EVERY = 32;
constexpr int32_t WEIGHT_LOW = -16;   // a decrease is made only from here or above
constexpr int32_t WEIGHT_HIGH = 16;   // an increase is made only below this

int32_t SignedByte(int32_t value) { return static_cast<int8_t>(static_cast<uint8_t>(value & 0xFF)); }

// Moves one weight by the index of the smallest error sum: odd indexes lower
// weight (k - 1) / 2, even ones raise it; index 0 changes nothing.
void Adapt(AudioChannel* c) {
  uint32_t best = 0;
  uint32_t smallest = c->error_sum[0];
  for (uint32_t i = 1; i < 11; ++i) {
    if (c->error_sum[i] < smallest) {
      smallest = c->error_sum[i];
      best = i;
    }
  }
  for (uint32_t& sum : c->error_sum) sum = 0;  // the spare lane too
  if (best == 0) return;
  int32_t& weight = c->weight[(best - 1) / 2];
  if (best % 2 == 1) {
    if (weight >= WEIGHT_LOW) --weight;
  } else {
    if (weight < WEIGHT_HIGH) ++weight;
  }
}

// GCC vector extensions: lowered to SSE where the target has it, to plain code
// elsewhere (the i686 build assumes no SSE).
typedef int32_t Lanes __attribute__((vector_size(16)));
typedef uint32_t UnsignedLanes __attribute__((vector_size(16)));

// The predictor for one byte of channel c; shared is the decoder's shared_step,
// kept by the caller (in a register in the step loop).
inline uint8_t Predict(AudioChannel* c, int32_t* shared, uint32_t symbol) {
  const auto s = static_cast<int32_t>(symbol);
  ++c->count;
  c->term[3] = c->term[2];
  c->term[2] = c->term[1];
  c->term[1] = c->last_step - c->term[0];
  c->term[0] = c->last_step;
  const int32_t t0 = c->term[0], t1 = c->term[1], t2 = c->term[2], t3 = c->term[3], sh = *shared;

  const int32_t p = 8 * c->prev_byte + c->weight[0] * t0 + c->weight[1] * t1 + c->weight[2] * t2 + c->weight[3] * t3 +
                    c->weight[4] * sh;
  const int32_t prediction = (p >> 3) & 255;  // arithmetic shift: p may be negative
  const int32_t out = (prediction - s) & 255;

  // error_sum[i] += |e - offset[i]| with the offsets 0, +-term[0..3], +-shared_step
  // and a spare 0 lane; |x| = (x ^ sign) - sign, exact for these small values.
  const int32_t e = 8 * SignedByte(s);
  const Lanes ev = {e, e, e, e};
  const Lanes diff[3] = {ev - Lanes{0, t0, -t0, t1}, ev - Lanes{-t1, t2, -t2, t3}, ev - Lanes{-t3, sh, -sh, e}};
  UnsignedLanes sums[3];
  std::memcpy(sums, c->error_sum, sizeof sums);
  for (int i = 0; i < 3; ++i) {
    const Lanes sign = diff[i] >> 31;
    sums[i] += reinterpret_cast<UnsignedLanes>((diff[i] ^ sign) - sign);
  }
  std::memcpy(c->error_sum, sums, sizeof sums);

  c->last_step = SignedByte(out - c->prev_byte);
  *shared = c->last_step;
  c->prev_byte = out;
  if (c->count % ADAPT_EVERY == 0) Adapt(c);
  return static_cast<uint8_t>(out);
}
}  // namespace

uint8_t PredictAudioByte(DecoderState* d, uint32_t symbol) {
  return Predict(&d->channels[d->current_channel], &d->shared_step, symbol);
}

void RunAudioSteps(ExtractionContext* context, uint32_t budget) {
  DecoderState* d = &context->decoder;
  uint8_t* const window = d->window;
  uint32_t pos = BitPosition(d);
  uint32_t write_pos = d->write_pos;
  int32_t left = context->unpacked_left;
  int32_t shared = d->shared_step;
  int32_t channel = d->current_channel;

  // As in the LZ steps: one load serves several symbols of at most 15 bits each.
  uint64_t word = LoadBits(d->input, pos);
  uint32_t avail = 64 - (pos & 7);
  for (; budget > 0 && left >= 0; --budget) {
    if (avail < 15) {
      word = LoadBits(d->input, pos);
      avail = 64 - (pos & 7);
    }
    uint32_t used = 0;
    const uint32_t s = MatchSymbol(d->audio_tables[channel], Top16(word), &used);
    word <<= used;
    avail -= used;
    pos += used;
    if (s == SYMBOL_NEW_TABLES) {
      SetBitPosition(d, pos);
      d->write_pos = write_pos;
      context->unpacked_left = left;
      d->shared_step = shared;
      d->current_channel = channel;
      LoadCodeTables(context);
      return;
    }
    window[write_pos] = Predict(&d->channels[channel], &shared, s);
    write_pos = (write_pos + 1) & WINDOW_MASK;
    if (++channel >= d->channel_count) channel = 0;
    --left;
  }
  d->shared_step = shared;
  d->current_channel = channel;
  SetBitPosition(d, pos);
  d->write_pos = write_pos;
  context->unpacked_left = left;
}
