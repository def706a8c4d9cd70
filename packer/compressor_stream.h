// The encoder of one stream of entries that share a decoder state: a single entry
// of a non-solid archive, or all compressed entries of a solid one. It plans the
// blocks (LZ or audio, where new tables pay for themselves) and writes each
// entry's packed data so that the decoder stops exactly at the entry's last byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "packer/compressor.h"

struct StreamEntry {
  size_t begin = 0;  // first byte of the entry in the stream
  size_t end = 0;    // one past its last byte
};

struct StreamResult {
  std::vector<std::vector<uint8_t>> packed;  // packed data, one per entry
  std::vector<bool> audio;                   // whether the entry holds audio blocks
  bool cancelled = false;                    // the progress callback asked to stop
};

// data holds the entries back to back; the first entry starts with a table
// reading, the others continue the decoder state (solid). done_before is the
// number of bytes finished before this stream, for progress reports.
StreamResult CompressStream(const uint8_t* data, size_t size, const std::vector<StreamEntry>& entries,
                            const CompressOptions& options, uint64_t done_before, uint64_t total);
