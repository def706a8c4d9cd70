// Audio blocks: each byte is coded as its difference from a prediction made of the
// channel's previous byte, its recent steps and the last step on any channel,
// with weights that adapt every 32 bytes of a channel. The arithmetic is signed
// 32-bit throughout; the sums stay far inside that range.
#include <cstdlib>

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
  for (uint32_t& sum : c->error_sum) sum = 0;
  if (best == 0) return;
  int32_t& weight = c->weight[(best - 1) / 2];
  if (best % 2 == 1) {
    if (weight >= WEIGHT_LOW) --weight;
  } else {
    if (weight < WEIGHT_HIGH) ++weight;
  }
}
}  // namespace

uint8_t PredictAudioByte(DecoderState* d, uint32_t symbol) {
  AudioChannel* c = &d->channels[d->current_channel];
  const auto s = static_cast<int32_t>(symbol);
  ++c->count;
  c->term[3] = c->term[2];
  c->term[2] = c->term[1];
  c->term[1] = c->last_step - c->term[0];
  c->term[0] = c->last_step;

  const int32_t p = 8 * c->prev_byte + c->weight[0] * c->term[0] + c->weight[1] * c->term[1] +
                    c->weight[2] * c->term[2] + c->weight[3] * c->term[3] + c->weight[4] * d->shared_step;
  const int32_t prediction = (p >> 3) & 255;  // arithmetic shift: p may be negative
  const int32_t out = (prediction - s) & 255;

  // error_sum[i] += |e - offset[i]|, with the offsets 0, +-term[0..3], +-shared_step:
  // one flat loop over twelve lanes (the last a spare) that the compiler can vectorise.
  const int32_t e = 8 * SignedByte(s);
  const int32_t offset[12] = {0,          c->term[0],  -c->term[0], c->term[1],     -c->term[1],     c->term[2],
                              -c->term[2], c->term[3], -c->term[3], d->shared_step, -d->shared_step, 0};
  uint32_t added[12];
  for (int i = 0; i < 12; ++i) {
    const int32_t diff = e - offset[i];
    added[i] = static_cast<uint32_t>(diff < 0 ? -diff : diff);
  }
  for (int i = 0; i < 11; ++i) c->error_sum[i] += added[i];

  c->last_step = SignedByte(out - c->prev_byte);
  d->shared_step = c->last_step;
  c->prev_byte = out;
  if (c->count % ADAPT_EVERY == 0) Adapt(c);
  return static_cast<uint8_t>(out);
}

void RunAudioSteps(ExtractionContext* context, uint32_t budget) {
  DecoderState* d = &context->decoder;
  uint8_t* const window = d->window;
  uint32_t pos = BitPosition(d);
  uint32_t write_pos = d->write_pos;
  int32_t left = context->unpacked_left;

  // As in the LZ steps: one load serves several symbols of at most 15 bits each.
  uint64_t word = LoadBits(d->input, pos);
  uint32_t avail = 64 - (pos & 7);
  for (; budget > 0 && left >= 0; --budget) {
    if (avail < 15) {
      word = LoadBits(d->input, pos);
      avail = 64 - (pos & 7);
    }
    uint32_t used = 0;
    const uint32_t s = MatchSymbol(d->audio_tables[d->current_channel], Top16(word), &used);
    word <<= used;
    avail -= used;
    pos += used;
    if (s == SYMBOL_NEW_TABLES) {
      SetBitPosition(d, pos);
      d->write_pos = write_pos;
      context->unpacked_left = left;
      LoadCodeTables(context);
      return;
    }
    window[write_pos] = PredictAudioByte(d, s);
    write_pos = (write_pos + 1) & WINDOW_MASK;
    if (++d->current_channel >= d->channel_count) d->current_channel = 0;
    --left;
  }
  SetBitPosition(d, pos);
  d->write_pos = write_pos;
  context->unpacked_left = left;
}
