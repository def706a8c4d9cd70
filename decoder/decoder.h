// The RAR 2.0 decoder state: bit input, prefix-code tables, window and audio
// predictor. One record serves a whole extraction run, so that solid entries
// continue where the previous entry left off; nothing is allocated per entry.
#pragma once

#include <cstdint>

struct ExtractionContext;

constexpr int32_t INPUT_BYTES = 8192;
// Zeroed bytes behind the input so that the 64-bit loads of the fast path may
// read up to 7 bytes past the last byte a 16-bit peek can touch.
constexpr int32_t INPUT_PADDING = 8;
constexpr uint32_t WINDOW_BYTES = 1048576;
constexpr uint32_t WINDOW_MASK = WINDOW_BYTES - 1;

constexpr uint32_t LEVEL_SYMBOLS = 19;
constexpr uint32_t MAIN_SYMBOLS = 298;
constexpr uint32_t DISTANCE_SYMBOLS = 48;
constexpr uint32_t LENGTH_SYMBOLS = 28;
constexpr uint32_t AUDIO_SYMBOLS = 257;
constexpr uint32_t SAVED_LENGTHS = 1028;
constexpr uint32_t LZ_LENGTHS = MAIN_SYMBOLS + DISTANCE_SYMBOLS + LENGTH_SYMBOLS;

// Refill points: a step, a table reading and a code-length symbol each refill
// when the next unread byte lies past these indexes.
constexpr int32_t STEP_REFILL_AFTER = 8162;
constexpr int32_t TABLES_REFILL_AFTER = 8167;
constexpr int32_t LENGTH_REFILL_AFTER = 8187;
// A later fill keeps the last 32 bytes and reads behind them.
constexpr int32_t KEPT_BYTES = 32;
// Fewer free bytes than this in front of the write position force a write-out.
constexpr uint32_t WRITE_MARGIN = 270;
constexpr int32_t PROGRESS_STEP = 0x20000;

// The direct lookup covers codes of up to LOOKUP_BITS bits; longer ones fall
// back to the search over the limits.
constexpr uint32_t LOOKUP_BITS = 10;
// A lookup entry holds symbol << 4 | length; length 0 means the first bits do not
// settle the code, and the upper bits then give where the limit search starts (so
// the all-zero entries of a table never built mean: search). Length in the low
// bits lets the step loops take both halves with one mask and one shift.
constexpr uint32_t LOOKUP_LENGTH_MASK = 15;
constexpr uint32_t LOOKUP_SYMBOL_SHIFT = 4;

template <uint32_t N>
struct PrefixTable {
  uint32_t symbol_count;  // size of the alphabet
  uint32_t limit[16];     // exclusive upper bound of left-aligned codes of length <= L
  uint32_t first[16];     // index in symbols of the first code of length L
  uint32_t symbols[N];    // symbols with a code, by length, then by number; unused slots 0
  // By the first LOOKUP_BITS bits of a code: symbol << 4 | length, or (the shortest
  // length the search can give) << 4 when they do not settle it.
  uint16_t lookup[1u << LOOKUP_BITS];
};

struct AudioChannel {
  int32_t weight[5];  // weights of term[0..3] and shared_step, in eighths
  int32_t term[4];    // last step, its change, and two earlier changes (as of the last batch of steps)
  int32_t last_step;  // signed difference of the last two output bytes
  uint32_t count;     // bytes produced on the channel since the reset
  int32_t prev_byte;  // last output byte, 0..255
};

// A channel adapts its weights after every AUDIO_ADAPT_BYTES of its bytes.
constexpr uint32_t AUDIO_ADAPT_BYTES = 32;
constexpr uint32_t AUDIO_CHANGE_HISTORY = 3;

// The eleven error measures of a channel: the decoding loop only logs what each
// byte adds (four stores), and the log is summed eight bytes at a time when the
// channel adapts. Every value fits in 16 bits: |8 * symbol| <= 1024, |term| <= 255.
// The bytes of the log are the channel's last count % 32.
struct AudioErrorLog {
  uint32_t error_sum[11];                 // sums of the bytes folded in since the last adaptation
  int16_t symbol[AUDIO_ADAPT_BYTES];      // the byte's symbol
  int16_t step[AUDIO_ADAPT_BYTES];        // its term[0]
  // its term[1], behind the three term[1]s before the log's start: a byte's term[2]
  // and term[3] are the two entries before its own, and the channel's term[1..3]
  // the last three
  int16_t change[AUDIO_CHANGE_HISTORY + AUDIO_ADAPT_BYTES];
  int16_t shared[AUDIO_ADAPT_BYTES];      // its shared_step
};

struct DecoderState {
  // Bit input.
  uint8_t input[INPUT_BYTES + INPUT_PADDING];  // packed data buffer; the padding stays zero
  int32_t byte_pos;                            // byte holding the next unread bit
  int32_t bit_pos;                             // bits of input[byte_pos] already consumed, 0..7
  int32_t fill_level;                          // valid bytes after the last fill, as the trailing check sees it
  int32_t input_end;    // bytes of input that really hold packed data of this entry
  bool input_ended;     // the last fill brought less than it asked for: nothing more will come

  // Prefix codes and modes.
  PrefixTable<LEVEL_SYMBOLS> level_table;        // code of the code lengths
  PrefixTable<MAIN_SYMBOLS> main_table;          // literals and commands
  PrefixTable<DISTANCE_SYMBOLS> distance_table;  // distance slots
  PrefixTable<LENGTH_SYMBOLS> length_table;      // lengths after a recorded distance
  PrefixTable<AUDIO_SYMBOLS> audio_tables[4];    // one per audio channel
  uint8_t saved_lengths[SAVED_LENGTHS];          // last reading: base of the delta
  bool audio_mode;                               // current block is audio
  int32_t channel_count;                         // audio channels, 1..4
  int32_t current_channel;                       // channel of the next audio byte

  // Window.
  uint8_t* window;                // the driver's work buffer, circular
  uint32_t write_pos;             // next byte to produce
  uint32_t flush_pos;             // first produced byte not yet written
  uint32_t distance_history[4];   // last four match distances, circular
  uint32_t history_count;         // distances recorded so far
  uint32_t repeat_distance;       // distance of the last match
  uint32_t repeat_length;         // length of the last match
  const uint8_t* cleared_window;  // the window the next field describes; another one is cleared whole
  uint32_t window_dirty_end;      // bytes of that window from here on are still zero since its clearing

  // Audio.
  AudioChannel channels[4];     // predictor of each channel
  AudioErrorLog audio_logs[4];  // error measures of each channel
  int32_t shared_step;          // step of the last audio byte on any channel
};

// ---- the decoder's operations -------------------------------------------------------

// Decodes the context's current entry into window and its output. Packed data that
// end before the entry is complete stop it and set the context's data_ended.
void DecodeEntry(ExtractionContext* context, uint8_t* window);
// Prepares the state for an entry: a solid one keeps everything but the input position.
void ResetDecoder(DecoderState* state, bool solid);

// Bit input.
void RefillInput(ExtractionContext* context, bool first);
uint32_t PeekBits16(const DecoderState* state);
void SkipBits(DecoderState* state, int32_t n);
uint32_t TakeBits(DecoderState* state, int32_t n);

// Prefix codes: the shared core and typed front ends.
// Lookup entries of the symbol escape, if given, are left to the search, so that
// a step loop can take a rare symbol and a long code through one test.
constexpr uint32_t NO_ESCAPE = 0xFFFFFFFF;
void BuildPrefixCode(const uint8_t* lengths, uint32_t n, uint32_t capacity, uint32_t* limit, uint32_t* first,
                     uint32_t* symbols, uint16_t* lookup, uint32_t escape = NO_ESCAPE);
uint32_t SearchPrefixCode(uint32_t peek, uint32_t start_length, uint32_t symbol_count, const uint32_t* limit,
                          const uint32_t* first, const uint32_t* symbols, uint32_t* length);

template <uint32_t N>
void BuildPrefixTable(const uint8_t* lengths, uint32_t n, PrefixTable<N>* table, uint32_t escape = NO_ESCAPE) {
  BuildPrefixCode(lengths, n, N, table->limit, table->first, table->symbols, table->lookup, escape);
  table->symbol_count = n;
}

// Decodes the symbol whose code starts the 64-bit value word (left-aligned) and
// gives its code length; consumes nothing.
template <uint32_t N>
inline uint32_t MatchSymbol(const PrefixTable<N>& table, uint64_t word, uint32_t* length) {
  const uint32_t entry = table.lookup[word >> (64 - LOOKUP_BITS)];
  if ((entry & LOOKUP_LENGTH_MASK) != 0) {
    *length = entry & LOOKUP_LENGTH_MASK;
    return entry >> LOOKUP_SYMBOL_SHIFT;
  }
  // A length of its own for the out-of-line search, so that the caller's stays
  // in a register on the fast path.
  uint32_t searched = 0;
  const uint32_t symbol = SearchPrefixCode(static_cast<uint32_t>(word >> 48), entry >> LOOKUP_SYMBOL_SHIFT,
                                           table.symbol_count, table.limit, table.first, table.symbols, &searched);
  *length = searched;
  return symbol;
}

template <uint32_t N>
uint32_t DecodeSymbol(DecoderState* state, const PrefixTable<N>& table) {
  uint32_t length = 0;
  const uint32_t symbol = MatchSymbol(table, static_cast<uint64_t>(PeekBits16(state)) << 48, &length);
  SkipBits(state, static_cast<int32_t>(length));
  return symbol;
}

// Table readings.
void LoadCodeTables(ExtractionContext* context);
void CheckTrailingTables(ExtractionContext* context);

// Window.
void CopyMatch(DecoderState* state, uint32_t distance, uint32_t length);
// Writes out the pending bytes and reports progress; true when the report asked to stop.
bool FlushWindow(ExtractionContext* context, bool final);

// Audio.
uint8_t PredictAudioByte(DecoderState* state, uint32_t symbol);
// The channel's eleven error measures since its last adaptation.
void AudioErrorSums(const DecoderState* state, int32_t channel, uint32_t sums[11]);
// Adds the measures of a full log to sums, by the widest vectors the processor
// has or (widest false) by the portable path; the two must agree.
void AddWholeErrorLog(const AudioErrorLog& log, bool widest, uint32_t sums[11]);
