// Audio blocks: each byte is coded as its difference from a prediction made of the
// channel's previous byte, its recent steps and the last step on any channel,
// with weights that adapt every 32 bytes of a channel. The arithmetic is signed
// 32-bit throughout; the sums stay far inside that range. The step loop keeps
// each channel's predictor in locals and only logs the error measures; they are
// summed, eight or sixteen bytes at a time, when the channel adapts.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <utility>

#include "archive/extraction.h"
#include "decoder/decoder.h"
#include "decoder/steps.h"

namespace {
constexpr uint32_t SYMBOL_NEW_TABLES = 256;
constexpr int32_t WEIGHT_LOW = -16;  // a decrease is made only from here or above
constexpr int32_t WEIGHT_HIGH = 16;  // an increase is made only below this

int32_t SignedByte(int32_t value) { return static_cast<int8_t>(static_cast<uint8_t>(value & 0xFF)); }

// ---- error measures ----------------------------------------------------------------

// GCC vector extensions: lowered to SSE2 where the target has it, to plain code
// elsewhere (the i686 build assumes no SSE). Where the processor has AVX2, the
// sums run sixteen bytes at a time instead of eight.
typedef int16_t Words __attribute__((vector_size(16)));
typedef int16_t WideWords __attribute__((vector_size(32)));
// Totals are added without sign: they may pass 32767.
typedef uint16_t Totals __attribute__((vector_size(16)));
typedef uint16_t WideTotals __attribute__((vector_size(32)));
template <typename V>
struct TotalsOf {
  using type = Totals;
};
template <>
struct TotalsOf<WideWords> {
  using type = WideTotals;
};
// The helpers below take and give 32-byte vectors only inlined into the AVX2
// function, so no call ever passes one: the ABI note does not apply (GCC reports
// it at the end of the file, so it stays off for all of it).
#pragma GCC diagnostic ignored "-Wpsabi"

template <typename V>
__attribute__((always_inline)) inline V Load(const int16_t* p) {
  V v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <typename V>
__attribute__((always_inline)) inline V Magnitude(V x) {
  return x < 0 ? -x : x;
}

// The lane totals of a vector as eight lanes.
__attribute__((always_inline)) inline Totals Narrow(Totals v) { return v; }
__attribute__((always_inline)) inline Totals Narrow(WideTotals v) {
  Totals halves[2];
  std::memcpy(halves, &v, sizeof halves);
  return halves[0] + halves[1];
}

// Combines the lanes of a and b pairwise: lane 2k holds a[k] + a[k + 4], lane
// 2k + 1 the same of b. Three rounds of this turn eight vectors into their eight
// lane totals; a total of 32 bytes is at most 40928, so it fits 16 unsigned bits.
__attribute__((always_inline)) inline Totals AddPairs(Totals a, Totals b) {
  return __builtin_shufflevector(a, b, 0, 8, 1, 9, 2, 10, 3, 11) +
         __builtin_shufflevector(a, b, 4, 12, 5, 13, 6, 14, 7, 15);
}
__attribute__((always_inline)) inline Totals AddQuads(Totals a, Totals b) {
  return __builtin_shufflevector(a, b, 0, 1, 8, 9, 2, 3, 10, 11) +
         __builtin_shufflevector(a, b, 4, 5, 12, 13, 6, 7, 14, 15);
}
__attribute__((always_inline)) inline Totals AddHalves(Totals a, Totals b) {
  return __builtin_shufflevector(a, b, 0, 1, 2, 3, 8, 9, 10, 11) +
         __builtin_shufflevector(a, b, 4, 5, 6, 7, 12, 13, 14, 15);
}

// Adds to sums what the first logged bytes of log contribute: |e - offset| for the
// offsets 0, +-term[0..3] and +-shared_step. A lane gathers at most four bytes of
// at most 1024 + 255 each, so 16 bits hold it. Whole means all 32 are logged.
template <typename V, bool Whole>
__attribute__((always_inline)) inline void AddLoggedErrors(const AudioErrorLog& log, uint32_t logged,
                                                           uint32_t sums[11]) {
  using T = typename TotalsOf<V>::type;
  constexpr uint32_t lanes = sizeof(V) / sizeof(int16_t);
  T total[11] = {};
  V lane;
  for (uint32_t k = 0; k < lanes; ++k) lane[k] = static_cast<int16_t>(k);
  const V limit = V{} + static_cast<int16_t>(logged);
  for (uint32_t from = 0; from < (Whole ? AUDIO_ADAPT_BYTES : logged); from += lanes) {
    // Lanes past the log are cleared everywhere, so they add |0 - 0|.
    const V keep = Whole ? V{} - 1 : (lane + static_cast<int16_t>(from)) < limit;
    // 8 * the symbol as a signed byte: its low byte moved up, then down by 5.
    const V e = ((Load<V>(log.symbol + from) << 8) >> 5) & keep;
    const V t0 = Load<V>(log.step + from) & keep;
    const V t1 = Load<V>(log.change + AUDIO_CHANGE_HISTORY + from) & keep;
    const V t2 = Load<V>(log.change + AUDIO_CHANGE_HISTORY - 1 + from) & keep;
    const V t3 = Load<V>(log.change + AUDIO_CHANGE_HISTORY - 2 + from) & keep;
    const V sh = Load<V>(log.shared + from) & keep;
    total[0] += reinterpret_cast<T>(Magnitude(e));
    total[1] += reinterpret_cast<T>(Magnitude(e - t0));
    total[2] += reinterpret_cast<T>(Magnitude(e + t0));
    total[3] += reinterpret_cast<T>(Magnitude(e - t1));
    total[4] += reinterpret_cast<T>(Magnitude(e + t1));
    total[5] += reinterpret_cast<T>(Magnitude(e - t2));
    total[6] += reinterpret_cast<T>(Magnitude(e + t2));
    total[7] += reinterpret_cast<T>(Magnitude(e - t3));
    total[8] += reinterpret_cast<T>(Magnitude(e + t3));
    total[9] += reinterpret_cast<T>(Magnitude(e - sh));
    total[10] += reinterpret_cast<T>(Magnitude(e + sh));
  }
  Totals t[12];
  for (uint32_t i = 0; i < 11; ++i) t[i] = Narrow(total[i]);
  t[11] = Totals{};
  const Totals first = AddHalves(AddQuads(AddPairs(t[0], t[1]), AddPairs(t[2], t[3])),
                                 AddQuads(AddPairs(t[4], t[5]), AddPairs(t[6], t[7])));
  const Totals rest = AddHalves(AddQuads(AddPairs(t[8], t[9]), AddPairs(t[10], t[11])), Totals{});
  for (uint32_t i = 0; i < 8; ++i) sums[i] += first[i];
  for (uint32_t i = 0; i < 3; ++i) sums[8 + i] += rest[i];
}

// The sums of a whole log, sixteen bytes at a time where the processor allows.
#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("avx2"))) void AddWholeLogWide(const AudioErrorLog& log, uint32_t sums[11]) {
  AddLoggedErrors<WideWords, true>(log, AUDIO_ADAPT_BYTES, sums);
}
// Runs as a static initializer, hence the explicit set-up of the feature query.
bool WideSumsAvailable() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}
const bool kWideSums = WideSumsAvailable();
#endif

void AddWholeLog(const AudioErrorLog& log, uint32_t sums[11], bool widest = true) {
#if defined(__x86_64__) && defined(__GNUC__)
  if (widest && kWideSums) {
    AddWholeLogWide(log, sums);
    return;
  }
#else
  (void)widest;  // one path only
#endif
  AddLoggedErrors<Words, true>(log, AUDIO_ADAPT_BYTES, sums);
}

// ---- the predictor -----------------------------------------------------------------

// One channel's predictor as the step loop keeps it: plain locals the compiler
// can hold in registers, since no store into the window can reach them. The older
// terms are read back from the error log, where every byte's term[1] is kept.
struct Predictor {
  int32_t w0, w1, w2, w3, w4;  // weights of the terms and of the shared step
  int32_t t0, t1;              // term[0] and term[1] of the last byte
  int32_t last_step;           // signed difference of the last two output bytes
  int32_t prev_byte;           // last output byte
  uint32_t count;              // bytes since the reset; count % 32 of them are in the error log
};

Predictor LoadPredictor(const AudioChannel& c) {
  return Predictor{c.weight[0], c.weight[1], c.weight[2], c.weight[3], c.weight[4],
                   c.term[0],   c.term[1],   c.last_step, c.prev_byte, c.count};
}

void StorePredictor(const Predictor& p, const AudioErrorLog& log, AudioChannel* c) {
  const int32_t weights[5] = {p.w0, p.w1, p.w2, p.w3, p.w4};
  const uint32_t newest = AUDIO_CHANGE_HISTORY - 1 + p.count % AUDIO_ADAPT_BYTES;  // the last term[1]
  const int32_t terms[4] = {p.t0, p.t1, log.change[newest - 1], log.change[newest - 2]};
  std::memcpy(c->weight, weights, sizeof weights);
  std::memcpy(c->term, terms, sizeof terms);
  c->last_step = p.last_step;
  c->prev_byte = p.prev_byte;
  c->count = p.count;
}

// Folds the whole log into the sums, empties both (keeping the last term[1]s as
// the history) and gives the index of the smallest sum (the first of equal ones).
// Out of line: it runs once every 32 bytes.
__attribute__((noinline)) uint32_t FoldErrors(AudioErrorLog* log) {
  AddWholeLog(*log, log->error_sum);
  uint32_t best = 0;
  for (uint32_t i = 1; i < 11; ++i) {
    if (log->error_sum[i] < log->error_sum[best]) best = i;
  }
  std::memset(log->error_sum, 0, sizeof log->error_sum);
  std::memcpy(log->change, log->change + AUDIO_ADAPT_BYTES, AUDIO_CHANGE_HISTORY * sizeof log->change[0]);
  return best;
}

void Nudge(int32_t& weight, bool down) {
  if (down) {
    if (weight >= WEIGHT_LOW) --weight;
  } else {
    if (weight < WEIGHT_HIGH) ++weight;
  }
}

// Odd indexes lower weight (k - 1) / 2, even ones raise it; index 0 changes nothing.
// Inline, so that the predictor's address never escapes the step loop.
__attribute__((always_inline)) inline void Adapt(Predictor& p, AudioErrorLog* log) {
  const uint32_t best = FoldErrors(log);
  const bool down = best % 2 == 1;
  switch ((best + 1) / 2) {
    case 1: Nudge(p.w0, down); break;
    case 2: Nudge(p.w1, down); break;
    case 3: Nudge(p.w2, down); break;
    case 4: Nudge(p.w3, down); break;
    case 5: Nudge(p.w4, down); break;
    default: break;
  }
}

// The byte for symbol on a channel whose byte goes to slot at of its log; shared
// is the decoder's shared_step. Leaves the count and the adaptation to the caller.
__attribute__((always_inline)) inline uint8_t PredictAt(Predictor& p, AudioErrorLog* log, uint32_t at,
                                                        int32_t& shared, uint32_t symbol) {
  const int32_t t3 = log->change[AUDIO_CHANGE_HISTORY - 2 + at];  // term[1] two bytes back
  const int32_t t2 = p.t1;
  p.t1 = p.last_step - p.t0;
  p.t0 = p.last_step;
  const int32_t sum = 8 * p.prev_byte + p.w0 * p.t0 + p.w1 * p.t1 + p.w2 * t2 + p.w3 * t3 + p.w4 * shared;
  // (sum >> 3) is an arithmetic shift (sum may be negative); the mask after the
  // subtraction gives the same byte as masking the prediction first.
  const int32_t out = ((sum >> 3) - static_cast<int32_t>(symbol)) & 255;

  log->symbol[at] = static_cast<int16_t>(symbol);
  log->step[at] = static_cast<int16_t>(p.t0);
  log->change[AUDIO_CHANGE_HISTORY + at] = static_cast<int16_t>(p.t1);
  log->shared[at] = static_cast<int16_t>(shared);

  p.last_step = SignedByte(out - p.prev_byte);
  shared = p.last_step;
  p.prev_byte = out;
  return static_cast<uint8_t>(out);
}

// The same with the count: the log fills in step with it and is folded at every
// 32nd byte.
inline uint8_t Predict(Predictor& p, AudioErrorLog* log, int32_t& shared, uint32_t symbol) {
  const uint8_t out = PredictAt(p, log, p.count % AUDIO_ADAPT_BYTES, shared, symbol);
  if (++p.count % AUDIO_ADAPT_BYTES == 0) Adapt(p, log);
  return out;
}

// ---- the step loop -----------------------------------------------------------------

// The input bits as the step loop reads them: a 64-bit word whose first avail bits
// are the next input bits, and the input position where the word's bits end.
struct BitWord {
  uint64_t word;      // next input bits, left-aligned
  uint32_t avail;     // how many of them are valid
  uint32_t end_bits;  // bit position just past the valid bits
};

BitWord LoadWord(const uint8_t* input, uint32_t pos) {
  const uint32_t end_bits = (pos & ~7u) + 64;
  return BitWord{LoadBits(input, pos), end_bits - pos, end_bits};
}

// What a batch of steps works on, kept in locals for its length.
struct AudioRun {
  DecoderState* d;  // the state, written back when the batch ends
  uint8_t* out;     // next byte of the window; a batch ends before the window does
  BitWord bits;     // the input
  int32_t shared;   // the decoder's shared_step
};

// The symbols the lookup leaves to the search: long codes and the table switch.
// Out of line: they are rare. Gives the symbol, and its length in *length.
__attribute__((noinline)) uint32_t SearchAudioSymbol(const PrefixTable<AUDIO_SYMBOLS>& table, uint64_t word,
                                                    uint32_t* length) {
  const uint32_t start = table.lookup[word >> (64 - LOOKUP_BITS)] >> LOOKUP_SYMBOL_SHIFT;
  return SearchPrefixCode(static_cast<uint32_t>(word >> 48), start, table.symbol_count, table.limit, table.first,
                          table.symbols, length);
}

// Decodes the next symbol of channel c from a word holding at least 15 valid
// bits: false when it asks for new tables.
__attribute__((always_inline)) inline bool TakeSymbol(AudioRun& run, int32_t c, uint32_t* symbol) {
  const PrefixTable<AUDIO_SYMBOLS>& table = run.d->audio_tables[c];
  const uint32_t entry = table.lookup[run.bits.word >> (64 - LOOKUP_BITS)];
  uint32_t length = entry & LOOKUP_LENGTH_MASK;
  // The lookup never gives the switch to new tables, so only the search tests for it.
  if (length != 0) {
    *symbol = entry >> LOOKUP_SYMBOL_SHIFT;
    run.bits.word <<= length;
    run.bits.avail -= length;
    return true;
  }
  // A length of its own for the out-of-line search, so that the fast path's
  // stays in a register.
  uint32_t searched = 0;
  *symbol = SearchAudioSymbol(table, run.bits.word, &searched);
  run.bits.word <<= searched;
  run.bits.avail -= searched;
  return *symbol != SYMBOL_NEW_TABLES;
}

// Makes sure the word holds the bits of the next steps symbols (at most 3: a load
// gives at least 57 valid bits).
__attribute__((always_inline)) inline void EnsureBits(AudioRun& run, uint32_t steps) {
  if (run.bits.avail < steps * MAX_AUDIO_STEP_BITS) {
    run.bits = LoadWord(run.d->input, run.bits.end_bits - run.bits.avail);
  }
}

// Decodes the next symbol of channel c: false when it asks for new tables.
__attribute__((always_inline)) inline bool NextSymbol(AudioRun& run, int32_t c, uint32_t* symbol) {
  EnsureBits(run, 1);
  return TakeSymbol(run, c, symbol);
}

// One step of channel c on its state record: false, with nothing produced, when
// the symbol asks for new tables.
__attribute__((always_inline)) inline bool StepOnState(AudioRun& run, int32_t c) {
  uint32_t s = 0;
  if (!NextSymbol(run, c, &s)) return false;
  DecoderState* d = run.d;
  Predictor p = LoadPredictor(d->channels[c]);
  *run.out++ = Predict(p, &d->audio_logs[c], run.shared, s);
  StorePredictor(p, d->audio_logs[c], &d->channels[c]);
  return true;
}

// Counts made bytes on a channel after a run of rounds, adapting when the count
// reaches a multiple of 32 (a run never passes one).
__attribute__((always_inline)) inline void CountBytes(Predictor& p, AudioErrorLog* log, uint32_t made) {
  if (made == 0) return;
  p.count += made;
  if (p.count % AUDIO_ADAPT_BYTES == 0) Adapt(p, log);
}

// Runs up to steps steps on the channels Channels... (0 .. N-1) from the current
// channel and gives the steps made. Stops after a table reading.
template <int... Channels>
uint32_t RunChannels(ExtractionContext* context, uint32_t steps, std::integer_sequence<int, Channels...>) {
  constexpr int N = sizeof...(Channels);
  DecoderState* d = &context->decoder;
  AudioRun run{d, d->window + d->write_pos, LoadWord(d->input, BitPosition(d)), d->shared_step};
  uint32_t left = steps;
  int32_t channel = d->current_channel;
  bool new_tables = false;

  // Byte by byte up to the start of a round on channel 0.
  while (channel != 0 && left > 0) {
    if (!StepOnState(run, channel)) {
      new_tables = true;
      break;
    }
    --left;
    channel = channel + 1 == N ? 0 : channel + 1;
  }

  if (channel == 0 && !new_tables && left >= N) {
    // Whole rounds, in runs that end where some channel adapts: the channel of
    // each step is a constant of its expansion, so every predictor lives in its
    // own locals, and inside a run no byte needs a count or a check of its own.
    Predictor p[N] = {LoadPredictor(d->channels[Channels])...};
    uint32_t rounds = left / N;
    while (rounds > 0 && !new_tables) {
      uint32_t run_rounds = rounds;
      ((run_rounds = std::min(run_rounds, AUDIO_ADAPT_BYTES - p[Channels].count % AUDIO_ADAPT_BYTES)), ...);
      const uint32_t first_slot[N] = {(p[Channels].count % AUDIO_ADAPT_BYTES)...};
      int32_t stopped = N;  // the channel whose symbol asked for new tables, if one did
      uint32_t round = 0;
      auto step = [&](auto constant) -> bool {
        constexpr int c = decltype(constant)::value;
        // One check of the input for every three steps of a round.
        if constexpr (c % 3 == 0) EnsureBits(run, static_cast<uint32_t>(std::min(3, N - c)));
        uint32_t s = 0;
        if (!TakeSymbol(run, c, &s)) {
          stopped = c;
          return false;
        }
        *run.out++ = PredictAt(p[c], &d->audio_logs[c], first_slot[c] + round, run.shared, s);
        return true;
      };
      while (round < run_rounds && (step(std::integral_constant<int, Channels>{}) && ...)) ++round;
      // A stop leaves the channels before it one byte ahead of the others.
      (CountBytes(p[Channels], &d->audio_logs[Channels], round + (stopped < N && Channels < stopped ? 1 : 0)), ...);
      if (stopped < N) {
        new_tables = true;
        channel = stopped;
        left -= round * N + static_cast<uint32_t>(stopped);
      } else {
        left -= round * N;
        rounds -= round;
      }
    }
    (StorePredictor(p[Channels], d->audio_logs[Channels], &d->channels[Channels]), ...);
  }

  // Byte by byte again for the last bytes, fewer than a round.
  while (!new_tables && left > 0) {
    if (!StepOnState(run, channel)) {
      new_tables = true;
      break;
    }
    --left;
    channel = channel + 1 == N ? 0 : channel + 1;
  }

  d->shared_step = run.shared;
  d->write_pos = static_cast<uint32_t>(run.out - d->window) & WINDOW_MASK;
  SetBitPosition(d, run.bits.end_bits - run.bits.avail);
  d->current_channel = channel;
  if (new_tables) LoadCodeTables(context);
  return steps - left;
}
}  // namespace

// ---- entry points ------------------------------------------------------------------

uint8_t PredictAudioByte(DecoderState* d, uint32_t symbol) {
  const int32_t c = d->current_channel;
  Predictor p = LoadPredictor(d->channels[c]);
  const uint8_t out = Predict(p, &d->audio_logs[c], d->shared_step, symbol);
  StorePredictor(p, d->audio_logs[c], &d->channels[c]);
  return out;
}

void AddWholeErrorLog(const AudioErrorLog& log, bool widest, uint32_t sums[11]) { AddWholeLog(log, sums, widest); }

void AudioErrorSums(const DecoderState* d, int32_t channel, uint32_t sums[11]) {
  const AudioErrorLog& log = d->audio_logs[channel];
  std::memcpy(sums, log.error_sum, sizeof log.error_sum);
  AddLoggedErrors<Words, false>(log, d->channels[channel].count % AUDIO_ADAPT_BYTES, sums);
}

void RunAudioSteps(ExtractionContext* context, uint32_t budget) {
  DecoderState* d = &context->decoder;
  const int32_t left = context->unpacked_left;
  if (left < 0 || budget == 0) return;
  // The entry is complete once left has gone below 0: at most left + 1 steps;
  // and a batch ends at the end of the window, so the output needs no wrap.
  uint32_t steps = std::min(budget, static_cast<uint32_t>(left) + 1);
  steps = std::min(steps, WINDOW_BYTES - (d->write_pos & WINDOW_MASK));
  uint32_t made = 0;
  switch (d->channel_count) {
    case 1: made = RunChannels(context, steps, std::make_integer_sequence<int, 1>{}); break;
    case 2: made = RunChannels(context, steps, std::make_integer_sequence<int, 2>{}); break;
    case 3: made = RunChannels(context, steps, std::make_integer_sequence<int, 3>{}); break;
    default: made = RunChannels(context, steps, std::make_integer_sequence<int, 4>{}); break;
  }
  context->unpacked_left = left - static_cast<int32_t>(made);
}
