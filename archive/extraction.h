// The engine's state for one extraction run, shared by the driver, the stored
// copy and the decoder, and the one way the decoder reads packed data.
#pragma once

#include <cstdint>
#include <cstdio>

#include "archive/archive.h"
#include "archive/block_reader.h"
#include "decoder/decoder.h"

constexpr int32_t WORK_BUFFER_BYTES = 1048576;
constexpr int32_t STORED_BLOCK_BYTES = 16384;

struct ExtractionContext {
  ArchiveReader reader;         // stream, headers, next_block and the read counters
  ProgressCallback progress_cb; // the caller's progress callback; required
  EntryCallback entry_cb;       // the caller's entry callback
  void* cb_state;               // first argument of both callbacks
  uint8_t* work_buffer;         // 1 MiB, allocated per run; the decoder's window
  int32_t total_written;        // bytes the decoder delivered in this run
  int32_t entry_written;        // the same for the current entry
  int32_t last_reported;        // total_written at the decoder's last report
  bool abort_flag;              // a callback asked to stop
  int32_t packed_left;          // packed bytes of the entry not yet read
  int32_t unpacked_left;        // counted down by the decoder
  FILE* output;                 // output file of the entry, or null: decode only
  bool data_ended;              // the entry's packed data ran out before it was complete
  DecoderState decoder;         // one decoder state for the whole run
};

// Reads up to min(count, packed_left) bytes of the entry's packed data.
int32_t ReadPackedData(ExtractionContext* context, void* buffer, int32_t count);
// Copies size bytes of a stored entry to the output, one report per block.
void CopyStoredEntry(ExtractionContext* context, int32_t size);
