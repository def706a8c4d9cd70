// The LZ decoder and the window output: DecodeEntry's step loop, the LZ step with
// its distance history, match copies in the circular 1 MiB window and the
// write-out with progress reports. Checks that cannot fire for a known number of
// steps are made once per batch of steps instead of before every step.
#include <algorithm>
#include <cstring>

#include "archive/extraction.h"
#include "decoder/decoder.h"
#include "decoder/lz_tables.h"
#include "decoder/steps.h"

namespace {
constexpr uint32_t SYMBOL_REPEAT = 256;
constexpr uint32_t SYMBOL_FIRST_SHORT = 261;
constexpr uint32_t SYMBOL_NEW_TABLES = 269;
constexpr uint32_t SYMBOL_FIRST_MATCH = 270;

// Counters of the run wrap instead of overflowing on runs past 2 GiB.
int32_t AddWrapping(int32_t a, uint32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) + b); }

// True when the input has ended and the position has moved past its last bit:
// what follows would be decoded from stale buffer contents.
bool PastInputEnd(const DecoderState* d) {
  return d->input_ended && BitPosition(d) > static_cast<uint32_t>(d->input_end) * 8;
}

// How many steps can run from here before the refill point, the write-out
// margin or the end of the input could be reached (at least 1; the checks for
// the first step have just been made).
uint32_t StepBudget(const DecoderState* d, uint32_t step_bits, uint32_t step_bytes) {
  const uint32_t pos = BitPosition(d);
  uint32_t last_start = (STEP_REFILL_AFTER + 1) * 8 - 1;
  if (d->input_ended) last_start = std::min(last_start, static_cast<uint32_t>(d->input_end) * 8);
  const uint32_t by_input = (last_start - pos) / step_bits + 1;
  const uint32_t pending = (d->write_pos - d->flush_pos) & WINDOW_MASK;
  const uint32_t by_output = (WINDOW_BYTES - WRITE_MARGIN - pending) / step_bytes + 1;
  return std::min(by_input, by_output);
}
}  // namespace

// ---- reset, copy, write-out ------------------------------------------------------

void ResetDecoder(DecoderState* d, bool solid) {
  d->byte_pos = 0;
  d->bit_pos = 0;
  std::memset(d->input + INPUT_BYTES, 0, INPUT_PADDING);
  if (solid) return;
  d->current_channel = 0;
  d->shared_step = 0;
  std::memset(d->channels, 0, sizeof d->channels);
  std::memset(d->audio_logs, 0, sizeof d->audio_logs);
  std::memset(d->distance_history, 0, sizeof d->distance_history);
  std::memset(d->saved_lengths, 0, sizeof d->saved_lengths);
  d->history_count = 0;
  d->repeat_distance = 0;
  d->repeat_length = 0;
  // A fresh entry sees a zeroed window. Output runs from 0 upwards, so only what
  // was written since the last clearing needs it (all of it after a wrap).
  uint32_t dirty = WINDOW_BYTES;
  if (d->cleared_window == d->window) dirty = std::max(d->window_dirty_end, d->write_pos & WINDOW_MASK);
  std::memset(d->window, 0, dirty);
  d->cleared_window = d->window;
  d->window_dirty_end = 0;
  d->write_pos = 0;
  d->flush_pos = 0;
}

void CopyMatch(DecoderState* d, uint32_t distance, uint32_t length) {
  d->write_pos &= WINDOW_MASK;
  CopyInWindow(d->window, d->write_pos, distance, length);
  d->write_pos = (d->write_pos + length) & WINDOW_MASK;
}

bool FlushWindow(ExtractionContext* context, bool final) {
  DecoderState* d = &context->decoder;
  // Output wraps only through a write-out, which sees it as write_pos < flush_pos.
  d->window_dirty_end =
      d->write_pos < d->flush_pos ? WINDOW_BYTES : std::max(d->window_dirty_end, d->write_pos);
  if (context->output == nullptr) {
    d->flush_pos = d->write_pos;
    return false;
  }
  uint32_t n = 0;
  if (d->write_pos < d->flush_pos) {
    std::fwrite(d->window + d->flush_pos, 1, WINDOW_BYTES - d->flush_pos, context->output);
    std::fwrite(d->window, 1, d->write_pos, context->output);
    n = WINDOW_BYTES - d->flush_pos + d->write_pos;
  } else {
    std::fwrite(d->window + d->flush_pos, 1, d->write_pos - d->flush_pos, context->output);
    n = d->write_pos - d->flush_pos;
  }
  context->entry_written = AddWrapping(context->entry_written, n);
  context->total_written = AddWrapping(context->total_written, n);
  const auto since_report =
      static_cast<int32_t>(static_cast<uint32_t>(context->total_written) - static_cast<uint32_t>(context->last_reported));
  if (since_report > PROGRESS_STEP) {
    int32_t answer = 0;
    if (context->progress_cb != nullptr) {
      answer = context->progress_cb(context->cb_state, 0, context->reader.total_read, context->reader.entry_read,
                                    context->total_written, context->entry_written);
    }
    if (!final && answer < 0) {
      context->abort_flag = true;
      return true;
    }
    context->last_reported = context->total_written;
  }
  d->flush_pos = d->write_pos;
  return false;
}

// ---- the LZ step -----------------------------------------------------------------

void RunLzSteps(ExtractionContext* context, uint32_t budget) {
  DecoderState* d = &context->decoder;
  uint8_t* const window = d->window;
  const uint8_t* const input = d->input;
  uint32_t pos = BitPosition(d);
  uint32_t write_pos = d->write_pos;
  int32_t left = context->unpacked_left;

  // The bits from pos on, left-aligned: avail of them are input bits. A reload is
  // needed only when fewer are left than the next part of a step may consume, so
  // the input load stays off the symbol-to-symbol dependency chain.
  uint64_t word = LoadBits(input, pos);
  uint32_t avail = 64 - (pos & 7);
  for (; budget > 0 && left >= 0; --budget) {
    if (avail < 15) {
      word = LoadBits(input, pos);
      avail = 64 - (pos & 7);
    }
    uint32_t used = 0;
    const uint32_t s = MatchSymbol(d->main_table, word, &used);
    word <<= used;
    avail -= used;
    pos += used;
    if (s < SYMBOL_REPEAT) {
      window[write_pos] = static_cast<uint8_t>(s);
      write_pos = (write_pos + 1) & WINDOW_MASK;
      --left;
      continue;
    }
    if (avail < 36) {  // the rest of a step: 5 + 15 + 16 bits at most
      word = LoadBits(input, pos);
      avail = 64 - (pos & 7);
    }
    used = 0;
    uint32_t length = 0;
    uint32_t distance = 0;
    if (s >= SYMBOL_FIRST_MATCH) {
      const uint32_t k = s - SYMBOL_FIRST_MATCH;
      length = LENGTH_BASE[k] + 3u;
      if (LENGTH_EXTRA[k] != 0) length += TakeWordBits(&word, &used, LENGTH_EXTRA[k]);
      uint32_t slot_bits = 0;
      const uint32_t slot = MatchSymbol(d->distance_table, word, &slot_bits);
      word <<= slot_bits;
      used += slot_bits;
      distance = DISTANCE_BASE[slot] + 1;
      if (DISTANCE_EXTRA[slot] != 0) distance += TakeWordBits(&word, &used, DISTANCE_EXTRA[slot]);
      if (distance >= 0x40000) ++length;
      if (distance >= 0x2000) ++length;
    } else if (s == SYMBOL_REPEAT) {
      length = d->repeat_length;
      distance = d->repeat_distance;
    } else if (s < SYMBOL_FIRST_SHORT) {
      distance = d->distance_history[(d->history_count - s) & 3];
      uint32_t slot_bits = 0;
      const uint32_t k = MatchSymbol(d->length_table, word, &slot_bits);
      word <<= slot_bits;
      used += slot_bits;
      length = LENGTH_BASE[k] + 2u;
      if (LENGTH_EXTRA[k] != 0) length += TakeWordBits(&word, &used, LENGTH_EXTRA[k]);
      if (distance >= 0x40000) ++length;
      if (distance >= 0x2000) ++length;
      if (distance >= 0x101) ++length;
    } else if (s < SYMBOL_NEW_TABLES) {
      const uint32_t k = s - SYMBOL_FIRST_SHORT;
      length = 2;
      distance = SHORT_BASE[k] + 1u + TakeWordBits(&word, &used, SHORT_EXTRA[k]);
    } else {
      SetBitPosition(d, pos);
      d->write_pos = write_pos;
      context->unpacked_left = left;
      LoadCodeTables(context);
      return;
    }
    pos += used;
    avail -= used;
    d->repeat_length = length;
    d->repeat_distance = distance;
    d->distance_history[d->history_count & 3] = distance;
    ++d->history_count;
    left -= static_cast<int32_t>(length);
    CopyInWindow(window, write_pos, distance, length);
    write_pos = (write_pos + length) & WINDOW_MASK;
  }
  SetBitPosition(d, pos);
  d->write_pos = write_pos;
  context->unpacked_left = left;
}

// ---- the entry -------------------------------------------------------------------

void DecodeEntry(ExtractionContext* context, uint8_t* window) {
  DecoderState* d = &context->decoder;
  d->window = window;
  const bool solid = (context->reader.block.flags & FILE_FLAG_SOLID) != 0;
  ResetDecoder(d, solid);
  RefillInput(context, true);
  if (!solid) LoadCodeTables(context);
  // One below the size, so the loop ends once at least the size was produced; a
  // size that does not fit in 31 bits makes no step rather than overflow.
  context->unpacked_left = context->unpacked_left < 0 ? -1 : context->unpacked_left - 1;
  context->entry_written = 0;
  context->reader.entry_read = 0;

  bool stepped = false;
  bool cut_short = false;
  while (context->unpacked_left >= 0) {
    d->write_pos &= WINDOW_MASK;
    if (d->byte_pos > STEP_REFILL_AFTER) RefillInput(context, false);
    if (d->flush_pos != d->write_pos && ((d->flush_pos - d->write_pos) & WINDOW_MASK) < WRITE_MARGIN) {
      if (FlushWindow(context, false)) return;
    }
    if (PastInputEnd(d)) {
      cut_short = true;
      break;
    }
    if (d->audio_mode) {
      RunAudioSteps(context, StepBudget(d, MAX_AUDIO_STEP_BITS, MAX_AUDIO_STEP_BYTES));
    } else {
      RunLzSteps(context, StepBudget(d, MAX_STEP_BITS, MAX_STEP_BYTES));
    }
    stepped = true;
  }
  // The last step may itself have run into bytes that were never read.
  if (stepped && PastInputEnd(d)) cut_short = true;
  if (cut_short) {
    context->data_ended = true;
  } else {
    CheckTrailingTables(context);
  }
  FlushWindow(context, true);
}
