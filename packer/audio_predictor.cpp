// The encoder's audio predictor, one channel of a run at a time. Every line below
// mirrors a step of the decoder's PredictAudioByte; only the order of work differs,
// which no channel can see: channels run one after the other, and the error
// measures of a group of 32 bytes are logged and summed eight bytes at a time.
#include "packer/audio_predictor.h"

#include <cstring>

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

// The bytes of a channel's current group of 32 whose error measures are not yet in
// its sums: the loop only records them, and Fold adds them eight bytes at a time.
struct ErrorLog {
  int16_t error[32];    // 8 x the symbol taken as a signed byte
  int16_t step[32];     // term[0] of the byte
  int16_t change[34];   // term[1] of the byte at [2 + i]; [0] and [1] are the two before the group
  int16_t shared[32];   // the shared step the byte saw
  uint32_t logged = 0;  // bytes recorded
};

// The two vector helpers are always inlined and never cross a call, so the i686
// build's vector ABI (no SSE there) cannot matter.
#pragma GCC diagnostic ignored "-Wpsabi"
__attribute__((always_inline)) inline AudioLanes Load(const int16_t* p) {
  AudioLanes v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

__attribute__((always_inline)) inline AudioLanes Magnitude(AudioLanes x) { return x < 0 ? -x : x; }

// Adds the logged bytes' measures to the channel's sums and empties the log. A lane
// gathers at most four bytes of at most 1024 + 255, so 16 bits hold it; lanes past
// the log are cleared on every input and add |0 - 0|.
void Fold(AudioChannelModel& c, ErrorLog& log) {
  AudioLanes total[11] = {};
  const AudioLanes lane = {0, 1, 2, 3, 4, 5, 6, 7};
  for (uint32_t from = 0; from < log.logged; from += 8) {
    const AudioLanes keep = (lane + static_cast<int16_t>(from)) < static_cast<int16_t>(log.logged);
    const AudioLanes e = Load(log.error + from) & keep;
    const AudioLanes t0 = Load(log.step + from) & keep;
    const AudioLanes t1 = Load(log.change + 2 + from) & keep;
    const AudioLanes t2 = Load(log.change + 1 + from) & keep;
    const AudioLanes t3 = Load(log.change + from) & keep;
    const AudioLanes sh = Load(log.shared + from) & keep;
    total[0] += Magnitude(e);
    total[1] += Magnitude(e - t0);
    total[2] += Magnitude(e + t0);
    total[3] += Magnitude(e - t1);
    total[4] += Magnitude(e + t1);
    total[5] += Magnitude(e - t2);
    total[6] += Magnitude(e + t2);
    total[7] += Magnitude(e - t3);
    total[8] += Magnitude(e + t3);
    total[9] += Magnitude(e - sh);
    total[10] += Magnitude(e + sh);
  }
  for (int i = 0; i < 11; ++i) {
    uint16_t sum = 0;
    for (int k = 0; k < 8; ++k) sum = static_cast<uint16_t>(sum + static_cast<uint16_t>(total[i][k]));
    if (i < 8) c.error_low[i] = static_cast<int16_t>(static_cast<uint16_t>(c.error_low[i]) + sum);
    else c.error_high[i - 8] = static_cast<int16_t>(static_cast<uint16_t>(c.error_high[i - 8]) + sum);
  }
  // The next bytes' term[2] and term[3] are the channel's term[1] and term[2] now.
  log.change[0] = static_cast<int16_t>(c.term[2]);
  log.change[1] = static_cast<int16_t>(c.term[1]);
  log.logged = 0;
}

// The register copy of a channel's state back into its record (values, so that no
// address of the copy is ever taken).
void WriteBack(AudioChannelModel* c, int32_t t0, int32_t t1, int32_t t2, int32_t t3, int32_t last_step,
               int32_t prev_byte, uint32_t count) {
  c->term[0] = t0;
  c->term[1] = t1;
  c->term[2] = t2;
  c->term[3] = t3;
  c->last_step = last_step;
  c->prev_byte = prev_byte;
  c->count = count;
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
    AudioChannelModel& c = model->channels[(static_cast<size_t>(first) + k) % stride];
    // The state in plain locals, which no store through a pointer can touch, so the
    // compiler keeps them in registers; written back around each adaptation.
    int32_t w0 = c.weight[0], w1 = c.weight[1], w2 = c.weight[2], w3 = c.weight[3], w4 = c.weight[4];
    int32_t t0 = c.term[0], t1 = c.term[1], t2 = c.term[2], t3 = c.term[3];
    int32_t last_step = c.last_step, prev_byte = c.prev_byte;
    uint32_t n = c.count;
    ErrorLog log;
    log.change[0] = static_cast<int16_t>(t2);
    log.change[1] = static_cast<int16_t>(t1);
    for (size_t g = k; g < count; g += stride) {
      const int32_t shared = g == 0 ? model->shared_step : step_at(g - 1);
      n += 1;
      t3 = t2;
      t2 = t1;
      t1 = last_step - t0;
      t0 = last_step;
      const int32_t p = 8 * prev_byte + w0 * t0 + w1 * t1 + w2 * t2 + w3 * t3 + w4 * shared;
      // The decoder computes byte = ((p >> 3) - s) & 255, so s = ((p >> 3) - byte) & 255.
      const uint8_t s = static_cast<uint8_t>(((p >> 3) - bytes[g]) & 255);
      symbols[g] = s;
      // e, the terms and the step all fit 16 bits, and so do their differences (at
      // most 1024 + 255). The log holds at most 32 bytes: it is folded at every 32nd.
      const uint32_t at = log.logged++;
      log.error[at] = static_cast<int16_t>(8 * static_cast<int8_t>(s));
      log.step[at] = static_cast<int16_t>(t0);
      log.change[2 + at] = static_cast<int16_t>(t1);
      log.shared[at] = static_cast<int16_t>(shared);
      last_step = SignedByte(bytes[g] - prev_byte);
      prev_byte = bytes[g];
      if (n % 32 == 0) {
        WriteBack(&c, t0, t1, t2, t3, last_step, prev_byte, n);
        Fold(c, log);
        Adapt(c);
        w0 = c.weight[0], w1 = c.weight[1], w2 = c.weight[2], w3 = c.weight[3], w4 = c.weight[4];
      }
    }
    WriteBack(&c, t0, t1, t2, t3, last_step, prev_byte, n);
    if (log.logged > 0) Fold(c, log);
  }
  model->shared_step = step_at(count - 1);
  *phase = static_cast<int>((static_cast<size_t>(first) + count) % stride);
}
