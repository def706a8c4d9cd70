// The RAR 2.0 decoder state: bit input, prefix-code tables, window and audio
// predictor. One record serves a whole extraction run, so that solid entries
// continue where the previous entry left off; nothing is allocated per entry.
#pragma once

#include <cstdint>

struct ExtractionContext;

constexpr int32_t INPUT_BYTES = 8192;
constexpr uint32_t WINDOW_BYTES = 1048576;
constexpr uint32_t WINDOW_MASK = WINDOW_BYTES - 1;

constexpr uint32_t LEVEL_SYMBOLS = 19;
constexpr uint32_t MAIN_SYMBOLS = 298;
constexpr uint32_t DISTANCE_SYMBOLS = 48;
constexpr uint32_t LENGTH_SYMBOLS = 28;
constexpr uint32_t AUDIO_SYMBOLS = 257;
constexpr uint32_t SAVED_LENGTHS = 1028;

template <uint32_t N>
struct PrefixTable {
  uint32_t symbol_count;  // size of the alphabet
  uint32_t limit[16];     // exclusive upper bound of left-aligned codes of length <= L
  uint32_t first[16];     // index in symbols of the first code of length L
  uint32_t symbols[N];    // symbols with a code, by length, then by number
};

struct AudioChannel {
  int32_t weight[5];       // weights of term[0..3] and shared_step, in eighths
  int32_t term[4];         // last step, its change, and two earlier changes
  int32_t last_step;       // signed difference of the last two output bytes
  uint32_t error_sum[11];  // error measures since the last adaptation
  uint32_t count;          // bytes produced on the channel since the reset
  int32_t prev_byte;       // last output byte, 0..255
};

struct DecoderState {
  // Bit input.
  uint8_t input[INPUT_BYTES];  // packed data buffer
  int32_t byte_pos;            // byte holding the next unread bit
  int32_t bit_pos;             // bits of input[byte_pos] already consumed, 0..7
  int32_t fill_level;          // valid bytes after the last fill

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

  // Audio.
  AudioChannel channels[4];  // predictor of each channel
  int32_t shared_step;       // step of the last audio byte on any channel
};

// Decodes the context's current entry into window and its output.
void DecodeEntry(ExtractionContext* context, uint8_t* window);
