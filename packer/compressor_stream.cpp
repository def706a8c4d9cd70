// Encoding one stream: parse (LZ tokens, or audio ranges where they are cheaper),
// group the stream into blocks whose tables pay for themselves, then write every
// block: switch symbol, table header (delta-coded against the last reading when
// that is shorter), symbols. The decoder's state (history, tables, audio
// predictor, current channel) is mirrored all along; every choice is checked
// against what the decoder will do at that exact step.
#include "packer/compressor_stream.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>

#include "packer/audio_predictor.h"
#include "packer/huffman.h"
#include "packer/lz_format.h"
#include "packer/lz_match.h"

namespace {

// ---- shared records -------------------------------------------------------------

constexpr size_t PARSE_CHUNK_BYTES = 128 * 1024;  // prices are refreshed after each
constexpr size_t LZ_SEGMENT_TOKENS = 4096;        // unit of block splitting for LZ
constexpr size_t AUDIO_SEGMENT_BYTES = 16384;     // the same for audio
constexpr size_t AUDIO_WINDOW_BYTES = 32768;      // unit of the LZ / audio decision
constexpr size_t AUDIO_MIN_BYTES = 4096;          // smaller entries are not tried as audio
constexpr size_t LZ_SAMPLE_BYTES = 4096;          // bytes of a window parsed to estimate its LZ cost
constexpr uint32_t ESTIMATE_DISTANCE = 262144;     // farthest match of that estimate
constexpr int EVERY_COUNT_LEVEL = 4;              // from this level on, the audio trial tries every channel count
constexpr int LEVEL_SYMBOL_REPEAT = 16;
constexpr int LEVEL_SYMBOL_ZEROS = 17;
constexpr int LEVEL_SYMBOL_MANY_ZEROS = 18;

struct Segment {
  bool audio = false;      // audio bytes, or LZ tokens
  int channels = 0;        // audio channel count
  size_t begin = 0;        // first byte
  size_t end = 0;          // one past the last byte
  size_t token_begin = 0;  // LZ: first token
  size_t token_end = 0;    // LZ: one past the last token
  size_t entry = 0;        // entry the segment belongs to
  size_t trial = 0;        // audio: what the trial found for it, in audio_trials_
};

struct Block {
  size_t first_segment = 0;  // first segment of the block
  size_t last_segment = 0;   // one past the last
  bool audio = false;        // mode announced by its header
  int channels = 1;          // audio channel count
};

// What the decoder knows about tables at this point of the stream.
struct TableState {
  uint8_t saved[1028] = {};          // lengths of the last reading: base of the delta
  int defined = 0;                   // saved[0 .. defined - 1] are known to match the decoder
  bool have = false;                 // a reading has happened
  bool audio_mode = false;           // mode of the current block
  int channel_count = 1;             // channel count of the current audio block
  int current_channel = 0;           // channel of the next audio byte
  uint8_t main_length[MAIN_SYMBOL_COUNT] = {};          // current LZ main code
  uint16_t main_code[MAIN_SYMBOL_COUNT] = {};
  uint8_t distance_length[DISTANCE_SYMBOL_COUNT] = {};  // current distance code
  uint16_t distance_code[DISTANCE_SYMBOL_COUNT] = {};
  uint8_t length_length[LENGTH_SYMBOL_COUNT] = {};      // current length code
  uint16_t length_code[LENGTH_SYMBOL_COUNT] = {};
  uint8_t audio_length[4][AUDIO_SYMBOL_COUNT] = {};     // current audio codes per channel
  uint16_t audio_code[4][AUDIO_SYMBOL_COUNT] = {};
};

double EntropyBits(const uint32_t* freqs, size_t count) {
  uint64_t total = 0;
  for (size_t i = 0; i < count; ++i) total += freqs[i];
  if (total == 0) return 0;
  double bits = 0;
  for (size_t i = 0; i < count; ++i)
    if (freqs[i]) bits += freqs[i] * std::log2(static_cast<double>(total) / freqs[i]);
  return bits;
}

// A rough price of sending a table: the level table plus a few bits per used symbol.
double HeaderEstimate(const uint32_t* freqs, size_t count) {
  size_t used = 0;
  for (size_t i = 0; i < count; ++i) used += freqs[i] ? 1 : 0;
  return 80.0 + 4.5 * static_cast<double>(used) + 0.05 * static_cast<double>(count - used);
}

// ---- LZ statistics --------------------------------------------------------------

// Histogram of the symbols the tokens are sent with: main, then distance, then length.
struct LzHistogram {
  uint32_t freq[LZ_TABLE_SIZE] = {};  // main 0..297, distance 298..345, length 346..373
  uint64_t extra_bits = 0;            // extra bits of the matches
  void Add(const LzHistogram& other) {
    for (int i = 0; i < LZ_TABLE_SIZE; ++i) freq[i] += other.freq[i];
    extra_bits += other.extra_bits;
  }
  double Bits() const {
    return EntropyBits(freq, MAIN_SYMBOL_COUNT) + EntropyBits(freq + MAIN_SYMBOL_COUNT, DISTANCE_SYMBOL_COUNT) +
           EntropyBits(freq + MAIN_SYMBOL_COUNT + DISTANCE_SYMBOL_COUNT, LENGTH_SYMBOL_COUNT) +
           static_cast<double>(extra_bits);
  }
  double Header() const { return HeaderEstimate(freq, LZ_TABLE_SIZE); }
};

void CountCommand(const LzCommand& command, LzHistogram* histogram) {
  histogram->freq[command.main]++;
  if (command.main >= SYMBOL_MATCH) histogram->freq[MAIN_SYMBOL_COUNT + command.second]++;
  else if (command.main >= SYMBOL_HISTORY && command.main < SYMBOL_SHORT)
    histogram->freq[MAIN_SYMBOL_COUNT + DISTANCE_SYMBOL_COUNT + command.second]++;
  histogram->extra_bits += command.extra1_bits + command.extra2_bits;
}

// The command for one token; literals are their own symbol.
LzCommand TokenCommand(const LzToken& token, const LzHistory& history, const LzPrices& prices) {
  if (token.distance == 0) return LzCommand{static_cast<uint16_t>(token.length), -1, 0, 0, 0, 0};
  LzCommand command{};
  ChooseMatchCommand(history, token.length, token.distance, prices, &command);
  return command;
}

void HistogramOfTokens(const LzToken* tokens, size_t count, LzHistory* history, const LzPrices& prices,
                       LzHistogram* histogram) {
  for (size_t i = 0; i < count; ++i) {
    CountCommand(TokenCommand(tokens[i], *history, prices), histogram);
    if (tokens[i].distance != 0) history->Record(tokens[i].length, tokens[i].distance);
  }
}

void LengthsOfHistogram(const LzHistogram& histogram, uint8_t* lengths) {
  BuildCodeLengths(histogram.freq, MAIN_SYMBOL_COUNT, CODE_LENGTH_LIMIT, lengths);
  BuildCodeLengths(histogram.freq + MAIN_SYMBOL_COUNT, DISTANCE_SYMBOL_COUNT, CODE_LENGTH_LIMIT,
                   lengths + MAIN_SYMBOL_COUNT);
  BuildCodeLengths(histogram.freq + MAIN_SYMBOL_COUNT + DISTANCE_SYMBOL_COUNT, LENGTH_SYMBOL_COUNT,
                   CODE_LENGTH_LIMIT, lengths + MAIN_SYMBOL_COUNT + DISTANCE_SYMBOL_COUNT);
}

void PricesOfLengths(const uint8_t* lengths, bool strict, LzPrices* prices) {
  PricesFromLengths(lengths, lengths + MAIN_SYMBOL_COUNT, lengths + MAIN_SYMBOL_COUNT + DISTANCE_SYMBOL_COUNT, strict,
                    prices);
}

// ---- audio statistics -----------------------------------------------------------

struct AudioHistogram {
  int channels = 1;                              // channel count of the block
  uint32_t freq[4][AUDIO_SYMBOL_COUNT] = {};     // per channel
  void Add(const AudioHistogram& other) {
    for (int c = 0; c < 4; ++c)
      for (int s = 0; s < AUDIO_SYMBOL_COUNT; ++s) freq[c][s] += other.freq[c][s];
  }
  double Bits() const {
    double bits = 0;
    for (int c = 0; c < channels; ++c) bits += EntropyBits(freq[c], AUDIO_SYMBOL_COUNT);
    return bits;
  }
  double Header() const {
    double bits = 0;
    for (int c = 0; c < channels; ++c) bits += HeaderEstimate(freq[c], AUDIO_SYMBOL_COUNT);
    return bits;
  }
};

// The audio trial of half a window: its symbols under one channel count, and the
// predictor state around them. When the writer's predictor arrives at the piece in
// the same state, the symbols are the ones it would compute, and it takes them.
struct AudioTrial {
  AudioHistogram histogram;      // symbol counts per channel
  std::vector<uint8_t> symbols;  // one per byte
  AudioModel before;             // predictor state before the first byte
  AudioModel after;              // and after the last
  int phase_before = 0;          // channel of the first byte
  int phase_after = 0;           // channel of the byte after the last
};

void RunAudioTrial(const uint8_t* bytes, size_t count, int channels, AudioModel* model, int* phase,
                   AudioTrial* trial) {
  trial->histogram.channels = channels;
  trial->before = *model;
  trial->phase_before = *phase;
  trial->symbols.resize(count);
  EncodeAudioRun(model, channels, phase, bytes, count, trial->symbols.data());
  int channel = trial->phase_before;
  for (size_t i = 0; i < count; ++i) {
    trial->histogram.freq[channel][trial->symbols[i]]++;
    channel = channel + 1 == channels ? 0 : channel + 1;
  }
  trial->after = *model;
  trial->phase_after = *phase;
}

// ---- audio screening ----------------------------------------------------------------

// The screen looks at a few pieces of every window, not all of it: byte statistics
// of 8 KiB tell sound from text or code as well as those of 32 KiB.
constexpr size_t SCREEN_PIECES = 4;
constexpr size_t SCREEN_PIECE_BYTES = 2048;
constexpr double SCREEN_RATIO = 0.95;  // differences this far below the plain entropy look like sound

bool IsWave(const uint8_t* data, size_t size) {
  return size >= 12 && std::memcmp(data, "RIFF", 4) == 0 && std::memcmp(data + 8, "WAVE", 4) == 0;
}

// n log2 n for every count a screened window can hold, so that an entropy costs
// one lookup per symbol instead of a logarithm.
const std::vector<double>& CountBits() {
  static const std::vector<double> table = [] {
    std::vector<double> t(SCREEN_PIECES * SCREEN_PIECE_BYTES + 1, 0.0);
    for (size_t n = 2; n < t.size(); ++n) t[n] = static_cast<double>(n) * std::log2(static_cast<double>(n));
    return t;
  }();
  return table;
}

double ScreenBits(const uint32_t* freq, uint32_t total, const double* count_bits) {
  double bits = count_bits[total];
  for (int i = 0; i < 256; ++i) bits -= count_bits[freq[i]];
  return bits;
}

// What the screen found in one audio window.
struct WindowScreen {
  bool candidate = false;  // worth an audio trial
  int channels = 1;        // channel count to try it with
};

// Compares, on pieces of each window, the plain byte entropy with the entropy of
// the first and of the second differences at a lag of 1..4 bytes (the decoder's
// predictor with all weights zero, and a step beyond it). Measured on sound, the
// lag with the smallest of these is the channel count the adaptive predictor does
// best with, so the trial runs only that one. force makes every window a candidate.
std::vector<WindowScreen> ScreenWindows(const uint8_t* data, size_t size, bool force) {
  const size_t windows = (size + AUDIO_WINDOW_BYTES - 1) / AUDIO_WINDOW_BYTES;
  std::vector<WindowScreen> screens(windows);
  const double* count_bits = CountBits().data();
  for (size_t w = 0; w < windows; ++w) {
    const size_t window_begin = w * AUDIO_WINDOW_BYTES;
    const size_t window_end = std::min(size, window_begin + AUDIO_WINDOW_BYTES);
    uint32_t plain[256] = {};
    uint32_t first[4][256] = {};
    uint32_t second[4][256] = {};
    uint32_t total = 0;
    for (size_t k = 0; k < SCREEN_PIECES; ++k) {
      // Eight bytes of history for the differences: pieces start no earlier.
      const size_t a = std::max<size_t>(window_begin + k * (AUDIO_WINDOW_BYTES / SCREEN_PIECES), 8);
      const size_t b = std::min(window_end, a + SCREEN_PIECE_BYTES);
      for (size_t i = a; i < b; ++i) {
        const uint8_t x = data[i];
        plain[x]++;
        for (int lag = 1; lag <= 4; ++lag) {
          const uint8_t step = static_cast<uint8_t>(x - data[i - lag]);
          first[lag - 1][step]++;
          second[lag - 1][static_cast<uint8_t>(step - (data[i - lag] - data[i - 2 * lag]))]++;
        }
      }
      if (b > a) total += static_cast<uint32_t>(b - a);
    }
    WindowScreen& screen = screens[w];
    screen.candidate = force;
    if (total == 0) continue;
    double lowest = 0;
    for (int lag = 1; lag <= 4; ++lag) {
      const double bits = std::min(ScreenBits(first[lag - 1], total, count_bits),
                                   ScreenBits(second[lag - 1], total, count_bits));
      if (lag == 1 || bits < lowest) {
        lowest = bits;
        screen.channels = lag;
      }
    }
    if (lowest < SCREEN_RATIO * ScreenBits(plain, total, count_bits)) screen.candidate = true;
  }
  return screens;
}

// ---- table headers --------------------------------------------------------------

struct LevelItem {
  uint8_t symbol;      // 0..18
  uint8_t extra_bits;  // run count bits
  uint8_t extra;       // run count value
};

// Code-length symbols for new lengths against base (all zero without delta).
void LevelItems(const uint8_t* lengths, const uint8_t* base, int size, bool use_repeat, std::vector<LevelItem>* items) {
  int i = 0;
  while (i < size) {
    const uint8_t v = lengths[i];
    if (v == 0) {
      int run = 0;
      while (i + run < size && lengths[i + run] == 0 && run < 138) ++run;
      if (run >= 11) {
        items->push_back(LevelItem{LEVEL_SYMBOL_MANY_ZEROS, 7, static_cast<uint8_t>(run - 11)});
        i += run;
        continue;
      }
      if (run >= 3) {
        const int take = std::min(run, 10);
        items->push_back(LevelItem{LEVEL_SYMBOL_ZEROS, 3, static_cast<uint8_t>(take - 3)});
        i += take;
        continue;
      }
    } else if (use_repeat && i > 0 && lengths[i - 1] == v) {
      int run = 0;
      while (i + run < size && lengths[i + run] == v && run < 6) ++run;
      if (run >= 3) {
        items->push_back(LevelItem{LEVEL_SYMBOL_REPEAT, 2, static_cast<uint8_t>(run - 3)});
        i += run;
        continue;
      }
    }
    items->push_back(LevelItem{static_cast<uint8_t>((v - base[i]) & 15), 0, 0});
    ++i;
  }
}

// Writes a table header (mode bits, level lengths, code lengths) and updates the
// mirror: saved lengths, mode, channel count, current channel.
void WriteTableHeader(BitWriter* writer, TableState* state, bool audio, int channels, const uint8_t* lengths,
                      int size) {
  static const uint8_t ZEROS[1028] = {};
  struct Variant {
    bool delta;
    std::vector<LevelItem> items;
    uint8_t level_lengths[LEVEL_SYMBOL_COUNT];
    uint64_t bits;
  };
  Variant best{};
  best.bits = UINT64_MAX;
  for (int option = 0; option < 4; ++option) {
    const bool delta = option >= 2;
    if (delta && size > state->defined) continue;
    Variant v{};
    v.delta = delta;
    LevelItems(lengths, delta ? state->saved : ZEROS, size, option % 2 == 0, &v.items);
    uint32_t freq[LEVEL_SYMBOL_COUNT] = {};
    uint64_t extra = 0;
    for (const LevelItem& item : v.items) {
      freq[item.symbol]++;
      extra += item.extra_bits;
    }
    BuildCodeLengths(freq, LEVEL_SYMBOL_COUNT, CODE_LENGTH_LIMIT, v.level_lengths);
    v.bits = 4 * LEVEL_SYMBOL_COUNT + CodedBits(freq, v.level_lengths, LEVEL_SYMBOL_COUNT) + extra;
    if (v.bits < best.bits) best = std::move(v);
  }
  writer->Put(audio ? 1 : 0, 1);
  writer->Put(best.delta ? 1 : 0, 1);
  if (audio) writer->Put(static_cast<uint32_t>(channels - 1), 2);
  for (int i = 0; i < LEVEL_SYMBOL_COUNT; ++i) writer->Put(best.level_lengths[i], 4);
  uint16_t level_codes[LEVEL_SYMBOL_COUNT];
  BuildCanonicalCodes(best.level_lengths, LEVEL_SYMBOL_COUNT, level_codes);
  for (const LevelItem& item : best.items) {
    writer->Put(level_codes[item.symbol], best.level_lengths[item.symbol]);
    if (item.extra_bits) writer->Put(item.extra, item.extra_bits);
  }
  std::memcpy(state->saved, lengths, static_cast<size_t>(size));
  state->defined = size;
  state->have = true;
  state->audio_mode = audio;
  if (audio) {
    state->channel_count = channels;
    if (state->current_channel >= channels) state->current_channel = 0;
    for (int c = 0; c < channels; ++c) {
      std::memcpy(state->audio_length[c], lengths + AUDIO_SYMBOL_COUNT * c, AUDIO_SYMBOL_COUNT);
      BuildCanonicalCodes(state->audio_length[c], AUDIO_SYMBOL_COUNT, state->audio_code[c]);
    }
  } else {
    std::memcpy(state->main_length, lengths, MAIN_SYMBOL_COUNT);
    std::memcpy(state->distance_length, lengths + MAIN_SYMBOL_COUNT, DISTANCE_SYMBOL_COUNT);
    std::memcpy(state->length_length, lengths + MAIN_SYMBOL_COUNT + DISTANCE_SYMBOL_COUNT, LENGTH_SYMBOL_COUNT);
    BuildCanonicalCodes(state->main_length, MAIN_SYMBOL_COUNT, state->main_code);
    BuildCanonicalCodes(state->distance_length, DISTANCE_SYMBOL_COUNT, state->distance_code);
    BuildCanonicalCodes(state->length_length, LENGTH_SYMBOL_COUNT, state->length_code);
  }
}

// ---- the stream encoder -----------------------------------------------------------

class StreamEncoder {
 public:
  StreamEncoder(const uint8_t* data, size_t size, const std::vector<StreamEntry>& entries,
                const CompressOptions& options, uint64_t done_before, uint64_t total)
      : data_(data),
        size_(size),
        entries_(entries),
        options_(options),
        done_before_(done_before),
        total_(total),
        parser_(std::make_unique<LzParser>(data, size, LevelSettings(options.level))) {}

  StreamResult Run() {
    StreamResult result;
    tokens_.reserve(size_ / 3);
    for (size_t e = 0; e < entries_.size(); ++e) {
      if (!PlanEntry(e)) {
        result.cancelled = true;
        return result;
      }
    }
    SplitSegments();
    GroupBlocks();
    history_ = LzHistory{};  // writing replays the history from the stream's start
    Emit(&result);
    return result;
  }

 private:
  // -- parsing --

  bool ReportProgress(size_t position) {
    if (options_.progress == nullptr) return true;
    return options_.progress(options_.progress_user, done_before_ + position, total_) == 0;
  }

  // Parses [begin, end) in chunks, refreshing the parser's prices from each chunk.
  bool ParseLz(size_t begin, size_t end, LzParser* parser, LzHistory* history, std::vector<LzToken>* tokens,
               bool report = true) {
    size_t pos = begin;
    while (pos < end) {
      const size_t stop = std::min(end, pos + PARSE_CHUNK_BYTES);
      const size_t first = tokens->size();
      LzHistory before = *history;
      pos = parser->Parse(pos, stop, end, 0, history, tokens);
      // Prices for the next chunk from this chunk's symbols.
      LzHistogram histogram;
      HistogramOfTokens(tokens->data() + first, tokens->size() - first, &before, parser->prices(), &histogram);
      uint8_t lengths[LZ_TABLE_SIZE];
      LengthsOfHistogram(histogram, lengths);
      LzPrices prices;
      PricesOfLengths(lengths, false, &prices);
      uint64_t literal_bits = 0, literals = 0;
      for (int i = 0; i < 256; ++i) {
        literal_bits += static_cast<uint64_t>(histogram.freq[i]) * prices.main[i];
        literals += histogram.freq[i];
      }
      parser->SetPrices(prices, literals ? static_cast<int64_t>(literal_bits / literals) : 68);
      if (report && !ReportProgress(pos)) return false;
    }
    return true;
  }

  void AddLzSegment(size_t entry, size_t begin, size_t end, size_t token_begin, size_t token_end) {
    if (begin == end) return;
    Segment s;
    s.begin = begin;
    s.end = end;
    s.token_begin = token_begin;
    s.token_end = token_end;
    s.entry = entry;
    segments_.push_back(s);
  }

  bool PlanEntry(size_t e) {
    const size_t begin = entries_[e].begin, end = entries_[e].end;
    const size_t size = end - begin;
    bool try_audio = options_.audio == AUDIO_ON || (options_.audio == AUDIO_AUTO && size >= AUDIO_MIN_BYTES);
    if (size == 0) try_audio = false;
    std::vector<WindowScreen> screens;
    bool any_candidate = false;
    if (try_audio) {
      const bool force = options_.audio == AUDIO_ON || IsWave(data_ + begin, size);
      screens = ScreenWindows(data_ + begin, size, force);
      for (const WindowScreen& screen : screens) any_candidate |= screen.candidate;
    }
    if (!any_candidate) {
      const size_t first = tokens_.size();
      if (!ParseLz(begin, end, parser_.get(), &history_, &tokens_)) return false;
      AddLzSegment(e, begin, end, first, tokens_.size());
      return true;
    }

    const size_t windows = screens.size();
    const size_t halves = (size + AUDIO_SEGMENT_BYTES - 1) / AUDIO_SEGMENT_BYTES;
    std::vector<double> cost[5];
    for (std::vector<double>& c : cost) c.assign(windows, 0.0);
    if (!EstimateLzCost(begin, end, screens, &cost[0])) return false;

    // Audio: every candidate window under the channel count the screen chose for it
    // (under every count at the high levels, where time matters less than size),
    // priced under one table per channel for the entry and count. The histograms and
    // symbols of the half windows serve block grouping and writing later
    // (audio_trials_).
    const bool every_count = options_.level >= EVERY_COUNT_LEVEL;
    constexpr size_t NOT_TRIED = SIZE_MAX;
    const size_t first_trial = audio_trials_.size(), first_segment = segments_.size();
    std::vector<size_t> half_trial[5];  // per channel count: index of each half's trial
    for (int channels = 1; channels <= 4; ++channels) half_trial[channels].assign(halves, NOT_TRIED);
    AudioHistogram all[5];
    // With one count per window, one predictor goes through the candidates from where
    // the decoder's will be at the entry's start, taking the channel as a table
    // reading does: when every candidate becomes audio, it is the decoder's predictor
    // exactly. With every count, each count has a predictor of its own.
    AudioModel trial_model[5];
    int trial_phase[5];
    for (int m = 0; m < 5; ++m) {
      trial_model[m] = plan_audio_;
      trial_phase[m] = plan_phase_;
    }
    for (size_t w = 0; w < windows; ++w) {
      if (!screens[w].candidate) continue;
      for (int channels = 1; channels <= 4; ++channels) {
        if (!every_count && channels != screens[w].channels) continue;
        AudioModel& model = trial_model[every_count ? channels : 0];
        int& phase = trial_phase[every_count ? channels : 0];
        for (size_t h = 2 * w; h < std::min(halves, 2 * w + 2); ++h) {
          const size_t a = begin + h * AUDIO_SEGMENT_BYTES, b = std::min(end, a + AUDIO_SEGMENT_BYTES);
          half_trial[channels][h] = audio_trials_.size();
          AudioTrial& trial = audio_trials_.emplace_back();
          if (phase >= channels) phase = 0;
          RunAudioTrial(data_ + a, b - a, channels, &model, &phase, &trial);
          all[channels].Add(trial.histogram);
        }
      }
    }
    uint8_t lengths[5][4][AUDIO_SYMBOL_COUNT] = {};
    for (int channels = 1; channels <= 4; ++channels)
      for (int c = 0; c < channels; ++c)
        BuildCodeLengths(all[channels].freq[c], AUDIO_SYMBOL_COUNT, CODE_LENGTH_LIMIT, lengths[channels][c]);
    constexpr double UNTRIED = 1e30;  // a mode that was not tried on a window cannot be chosen there
    for (size_t w = 0; w < windows; ++w) {
      for (int channels = 1; channels <= 4; ++channels) {
        cost[channels][w] = UNTRIED;
        if (half_trial[channels][2 * w] == NOT_TRIED) continue;
        double bits = 0;
        for (size_t h = 2 * w; h < std::min(halves, 2 * w + 2); ++h)
          for (int c = 0; c < channels; ++c)
            bits += static_cast<double>(CodedBits(audio_trials_[half_trial[channels][h]].histogram.freq[c],
                                                  lengths[channels][c], AUDIO_SYMBOL_COUNT));
        cost[channels][w] = bits;
      }
    }

    // Cheapest sequence of modes over the windows; a change of mode costs a header.
    const double switch_cost[5] = {600, 450, 900, 1350, 1800};
    std::vector<std::array<double, 5>> best(windows);
    std::vector<std::array<int, 5>> from(windows);
    for (size_t w = 0; w < windows; ++w) {
      for (int m = 0; m < 5; ++m) {
        if (w == 0) {
          best[w][m] = cost[m][w] + switch_cost[m];
          from[w][m] = m;
          continue;
        }
        double lowest = 0;
        int arg = -1;
        for (int p = 0; p < 5; ++p) {
          const double c = best[w - 1][p] + (p == m ? 0 : switch_cost[m]);
          if (arg < 0 || c < lowest) {
            lowest = c;
            arg = p;
          }
        }
        best[w][m] = lowest + cost[m][w];
        from[w][m] = arg;
      }
    }
    std::vector<int> mode(windows);
    int m = 0;
    for (int k = 1; k < 5; ++k)
      if (best[windows - 1][k] < best[windows - 1][m]) m = k;
    for (size_t w = windows; w-- > 0;) {
      mode[w] = m;
      m = from[w][m];
    }

    // Parse the LZ runs; the audio runs become segments of half a window, each with
    // its trial. The decoder's predictor is followed through them; a trial that did
    // not start from its state (an LZ window or another channel count came between)
    // runs again from there, so that the writer can take the symbols of every piece.
    size_t w = 0;
    while (w < windows) {
      size_t v = w;
      while (v < windows && mode[v] == mode[w]) ++v;
      const size_t a = begin + w * AUDIO_WINDOW_BYTES, b = std::min(end, begin + v * AUDIO_WINDOW_BYTES);
      if (mode[w] == 0) {
        const size_t first = tokens_.size();
        if (!ParseLz(a, b, parser_.get(), &history_, &tokens_)) return false;
        AddLzSegment(e, a, b, first, tokens_.size());
      } else {
        parser_->Skip(a, b);
        for (size_t h = 2 * w; h < std::min(halves, 2 * v); ++h) {
          Segment s;
          s.audio = true;
          s.channels = mode[w];
          s.begin = begin + h * AUDIO_SEGMENT_BYTES;
          s.end = std::min(end, s.begin + AUDIO_SEGMENT_BYTES);
          s.entry = e;
          s.trial = half_trial[s.channels][h];
          segments_.push_back(s);
          AudioTrial& trial = audio_trials_[s.trial];
          int phase = plan_phase_ < s.channels ? plan_phase_ : 0;
          if (trial.phase_before != phase || !SameAudioModel(trial.before, plan_audio_)) {
            trial = AudioTrial{};
            RunAudioTrial(data_ + s.begin, s.end - s.begin, s.channels, &plan_audio_, &phase, &trial);
          }
          plan_audio_ = trial.after;
          plan_phase_ = trial.phase_after;
        }
        if (!ReportProgress(b)) return false;
      }
      w = v;
    }
    // The symbols of trials that no segment took are never read again: give their
    // memory back now rather than hold it to the end of a solid stream.
    std::vector<bool> taken(audio_trials_.size() - first_trial, false);
    for (size_t i = first_segment; i < segments_.size(); ++i)
      if (segments_[i].audio) taken[segments_[i].trial - first_trial] = true;
    for (size_t t = 0; t < taken.size(); ++t)
      if (!taken[t]) std::vector<uint8_t>().swap(audio_trials_[first_trial + t].symbols);
    return true;
  }

  // LZ cost of the candidate windows, from a quick greedy parse of a sample of each
  // (the rest only enters the match finder), under one table for the entry and
  // scaled to the window. A separate parser leaves the stream's own untouched.
  bool EstimateLzCost(size_t begin, size_t end, const std::vector<WindowScreen>& screens, std::vector<double>* cost) {
    const size_t size = end - begin;
    // Near matches only and a small hash table: on sound, long chains of far
    // candidates would each cost a cache miss for matches that rarely pay.
    LzLevel quick = LevelSettings(1);
    quick.max_distance = ESTIMATE_DISTANCE;
    quick.hash_bits = 16;
    LzParser estimator(data_ + begin, size, quick);
    LzHistory history;
    std::vector<LzToken> tokens;
    std::vector<size_t> token_end(screens.size(), 0);
    std::vector<double> scale(screens.size(), 0.0);
    for (size_t w = 0; w < screens.size(); ++w) {
      if (screens[w].candidate) {
        const size_t a = w * AUDIO_WINDOW_BYTES;
        const size_t window_end = std::min(size, a + AUDIO_WINDOW_BYTES);
        const size_t b = std::min(window_end, a + LZ_SAMPLE_BYTES);
        if (!ParseLz(a, b, &estimator, &history, &tokens, false)) return false;
        scale[w] = static_cast<double>(window_end - a) / static_cast<double>(b - a);
      }
      token_end[w] = tokens.size();
    }
    LzHistory h;
    LzHistogram histogram;
    HistogramOfTokens(tokens.data(), tokens.size(), &h, estimator.prices(), &histogram);
    uint8_t lengths[LZ_TABLE_SIZE];
    LengthsOfHistogram(histogram, lengths);
    LzPrices prices;
    PricesOfLengths(lengths, false, &prices);
    h = LzHistory{};
    size_t t = 0;
    for (size_t w = 0; w < screens.size(); ++w) {
      double bits = 0;
      for (; t < token_end[w]; ++t) {
        const LzCommand c = TokenCommand(tokens[t], h, prices);
        bits += lengths[c.main] + c.extra1_bits + c.extra2_bits;
        if (c.main >= SYMBOL_MATCH) bits += lengths[MAIN_SYMBOL_COUNT + c.second];
        else if (c.main >= SYMBOL_HISTORY && c.main < SYMBOL_SHORT)
          bits += lengths[MAIN_SYMBOL_COUNT + DISTANCE_SYMBOL_COUNT + c.second];
        if (tokens[t].distance != 0) h.Record(tokens[t].length, tokens[t].distance);
      }
      (*cost)[w] = bits * scale[w];
    }
    return true;
  }

  // -- blocks --

  // Cuts segments into pieces small enough for block splitting to follow the data.
  void SplitSegments() {
    std::vector<Segment> pieces;
    for (const Segment& s : segments_) {
      if (s.audio) {  // planned in pieces already
        pieces.push_back(s);
        continue;
      }
      size_t pos = s.begin;
      for (size_t t = s.token_begin; t < s.token_end; t += LZ_SEGMENT_TOKENS) {
        Segment p = s;
        p.token_begin = t;
        p.token_end = std::min(s.token_end, t + LZ_SEGMENT_TOKENS);
        p.begin = pos;
        for (size_t k = p.token_begin; k < p.token_end; ++k) pos += tokens_[k].distance ? tokens_[k].length : 1;
        p.end = pos;
        pieces.push_back(p);
      }
    }
    segments_.swap(pieces);
  }

  // Groups consecutive segments of one mode into blocks while one table for both
  // costs less than two tables and a header.
  void GroupBlocks() {
    LzHistory history;
    bool open = false;
    Block block;
    LzHistogram lz_block;
    AudioHistogram audio_block;
    for (size_t i = 0; i < segments_.size(); ++i) {
      const Segment& s = segments_[i];
      if (!s.audio) {
        LzHistogram h;
        HistogramOfTokens(tokens_.data() + s.token_begin, s.token_end - s.token_begin, &history, parser_->prices(), &h);
        if (open && !block.audio) {
          LzHistogram merged = lz_block;
          merged.Add(h);
          const double together = merged.Bits() + merged.Header();
          const double apart = lz_block.Bits() + lz_block.Header() + h.Bits() + h.Header();
          if (together <= apart) {
            lz_block = merged;
            block.last_segment = i + 1;
            continue;
          }
        }
        if (open) blocks_.push_back(block);
        block = Block{i, i + 1, false, 1};
        lz_block = h;
        open = true;
        continue;
      }
      const AudioHistogram& h = audio_trials_[s.trial].histogram;
      if (open && block.audio && block.channels == s.channels) {
        AudioHistogram merged = audio_block;
        merged.Add(h);
        const double together = merged.Bits() + merged.Header();
        const double apart = audio_block.Bits() + audio_block.Header() + h.Bits() + h.Header();
        if (together <= apart) {
          audio_block = merged;
          block.last_segment = i + 1;
          continue;
        }
      }
      if (open) blocks_.push_back(block);
      block = Block{i, i + 1, true, s.channels};
      audio_block = h;
      open = true;
    }
    if (open) blocks_.push_back(block);
  }

  // -- writing --

  // Symbols of one block, computed when the block opens.
  struct OpenBlock {
    std::vector<LzCommand> commands;  // LZ: one per token
    std::vector<uint8_t> symbols;     // audio: one per byte
    int first_channel = 0;            // audio: channel of the first byte
    int channels = 1;                 // audio: channel count
    size_t next = 0;                  // next command or symbol to write
  };

  void OpenLzBlock(const Block& block, BitWriter* writer, OpenBlock* open) {
    // Two rounds: choose symbols under the running prices, build tables, choose again
    // under those tables (only symbols that the final tables hold are ever chosen).
    LzPrices prices = parser_->prices();
    uint8_t lengths[LZ_TABLE_SIZE] = {};
    LzHistogram histogram;
    for (int round = 0; round < 2; ++round) {
      LzHistory h = history_;
      histogram = LzHistogram{};
      open->commands.clear();
      for (size_t i = block.first_segment; i < block.last_segment; ++i) {
        const Segment& s = segments_[i];
        for (size_t t = s.token_begin; t < s.token_end; ++t) {
          const LzCommand c = TokenCommand(tokens_[t], h, prices);
          open->commands.push_back(c);
          CountCommand(c, &histogram);
          if (tokens_[t].distance) h.Record(tokens_[t].length, tokens_[t].distance);
        }
      }
      if (round == 1) history_ = h;
      histogram.freq[SYMBOL_NEW_TABLES]++;  // always sendable: the next block or entry may need it
      LengthsOfHistogram(histogram, lengths);
      PricesOfLengths(lengths, round == 0, &prices);
    }
    if (tables_.have) WriteSwitch(writer);
    WriteTableHeader(writer, &tables_, false, 1, lengths, LZ_TABLE_SIZE);
  }

  void OpenAudioBlock(const Block& block, BitWriter* writer, OpenBlock* open) {
    // The switch symbol goes out under the old tables and channel; the header then
    // keeps the current channel unless the new block has fewer channels.
    if (tables_.have) WriteSwitch(writer);
    int phase = tables_.current_channel < block.channels ? tables_.current_channel : 0;
    open->first_channel = phase;
    open->channels = block.channels;
    open->symbols.resize(segments_[block.last_segment - 1].end - segments_[block.first_segment].begin);
    uint8_t* symbols = open->symbols.data();
    for (size_t i = block.first_segment; i < block.last_segment; ++i) {
      const Segment& s = segments_[i];
      AudioTrial& trial = audio_trials_[s.trial];
      // The same state, bytes, channel count and first channel give the same symbols.
      if (trial.histogram.channels == block.channels && trial.phase_before == phase &&
          SameAudioModel(trial.before, audio_)) {
        std::memcpy(symbols, trial.symbols.data(), s.end - s.begin);
        audio_ = trial.after;
        phase = trial.phase_after;
        std::vector<uint8_t>().swap(trial.symbols);  // each trial serves one segment: done with
      } else {
        EncodeAudioRun(&audio_, block.channels, &phase, data_ + s.begin, s.end - s.begin, symbols);
      }
      symbols += s.end - s.begin;
    }
    AudioHistogram histogram;
    histogram.channels = block.channels;
    int channel = open->first_channel;
    for (const uint8_t sym : open->symbols) {
      histogram.freq[channel][sym]++;
      channel = channel + 1 == block.channels ? 0 : channel + 1;
    }
    uint8_t lengths[4 * AUDIO_SYMBOL_COUNT] = {};
    for (int c = 0; c < block.channels; ++c) {
      histogram.freq[c][AUDIO_NEW_TABLES]++;
      BuildCodeLengths(histogram.freq[c], AUDIO_SYMBOL_COUNT, CODE_LENGTH_LIMIT, lengths + AUDIO_SYMBOL_COUNT * c);
    }
    WriteTableHeader(writer, &tables_, true, block.channels, lengths, AUDIO_SYMBOL_COUNT * block.channels);
    tables_.current_channel = phase;  // where the decoder stands once the block is read
  }

  void WriteSwitch(BitWriter* writer) {
    if (tables_.audio_mode) {
      const int c = tables_.current_channel;
      writer->Put(tables_.audio_code[c][AUDIO_NEW_TABLES], tables_.audio_length[c][AUDIO_NEW_TABLES]);
    } else {
      writer->Put(tables_.main_code[SYMBOL_NEW_TABLES], tables_.main_length[SYMBOL_NEW_TABLES]);
    }
  }

  void WriteCommand(BitWriter* writer, const LzCommand& c) {
    writer->Put(tables_.main_code[c.main], tables_.main_length[c.main]);
    if (c.extra1_bits) writer->Put(c.extra1, c.extra1_bits);
    if (c.second >= 0) {
      if (c.main >= SYMBOL_MATCH)
        writer->Put(tables_.distance_code[c.second], tables_.distance_length[c.second]);
      else
        writer->Put(tables_.length_code[c.second], tables_.length_length[c.second]);
    }
    if (c.extra2_bits) writer->Put(c.extra2, c.extra2_bits);
  }

  void Emit(StreamResult* result) {
    result->packed.assign(entries_.size(), {});
    result->audio.assign(entries_.size(), false);
    size_t b = 0;
    OpenBlock open;
    bool block_open = false;
    size_t seg = 0;
    for (size_t e = 0; e < entries_.size(); ++e) {
      BitWriter writer(&result->packed[e]);
      for (; seg < segments_.size() && segments_[seg].entry == e; ++seg) {
        if (!block_open || seg >= blocks_[b].last_segment) {
          if (block_open) ++b;
          block_open = true;
          if (blocks_[b].audio) OpenAudioBlock(blocks_[b], &writer, &open);
          else OpenLzBlock(blocks_[b], &writer, &open);
          open.next = 0;
        }
        const Segment& s = segments_[seg];
        if (s.audio) {
          result->audio[e] = true;
          int c = static_cast<int>((static_cast<size_t>(open.first_channel) + open.next) %
                                   static_cast<size_t>(open.channels));
          for (size_t k = s.begin; k < s.end; ++k, ++open.next) {
            const uint8_t sym = open.symbols[open.next];
            writer.Put(tables_.audio_code[c][sym], tables_.audio_length[c][sym]);
            c = c + 1 == open.channels ? 0 : c + 1;
          }
        } else {
          for (size_t t = s.token_begin; t < s.token_end; ++t, ++open.next) WriteCommand(&writer, open.commands[open.next]);
        }
      }
      writer.Flush();
    }
  }

  const uint8_t* data_;                 // the stream's bytes
  size_t size_;                         // their count
  const std::vector<StreamEntry>& entries_;  // entries, in order
  CompressOptions options_;             // level, audio choice, progress
  uint64_t done_before_;                // progress: bytes done before this stream
  uint64_t total_;                      // progress: bytes in all
  std::unique_ptr<LzParser> parser_;    // match finder, carried across entries
  LzHistory history_;                   // decoder history as parsing (then writing) advances
  AudioModel plan_audio_;               // the decoder's predictor after the audio planned so far
  int plan_phase_ = 0;                  // and its channel of the next audio byte
  std::vector<AudioTrial> audio_trials_;  // audio trials of half windows, referred to by the segments
  std::vector<LzToken> tokens_;         // LZ tokens of the whole stream
  std::vector<Segment> segments_;       // in stream order
  std::vector<Block> blocks_;           // in stream order
  TableState tables_;                   // decoder's tables while writing
  AudioModel audio_;                    // decoder's predictor while writing
};

}  // namespace

StreamResult CompressStream(const uint8_t* data, size_t size, const std::vector<StreamEntry>& entries,
                            const CompressOptions& options, uint64_t done_before, uint64_t total) {
  StreamEncoder encoder(data, size, entries, options, done_before, total);
  return encoder.Run();
}
