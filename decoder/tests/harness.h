// Runs the real decoder on in-test entries: the packed data go through a file and
// the engine's counted reads, the output lands in a file that is read back. The
// results have the reference model's shape so the two can be compared directly.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "archive/extraction.h"
#include "decoder/tests/reference_decoder.h"
#include "tests/support/test_support.h"

class DecoderHarness {
 public:
  DecoderHarness();
  ~DecoderHarness();
  std::function<int32_t(const ReferenceProgress&)> on_progress;  // answers each report
  std::vector<ReferenceProgress> reports;                          // every report made

  ReferenceResult Decode(const ReferenceEntry& entry);
  ExtractionContext& context() { return *context_; }
  DecoderState& state() { return context_->decoder; }
  uint8_t* window() { return window_.data(); }

  // Puts bytes where ReadPackedData will find them, for tests that call the
  // input functions directly.
  void SetPackedData(const std::vector<uint8_t>& bytes);

 private:
  static int32_t Progress(void* self, int32_t reserved, int32_t total_read, int32_t entry_read, int32_t total_written,
                          int32_t entry_written);
  TempDir dir_;                                  // packed and output files
  std::unique_ptr<ExtractionContext> context_;   // zeroed, as the driver makes it
  std::vector<uint8_t> window_;                  // the 1 MiB work buffer
  int entry_number_ = 0;                         // names the files of each entry
};

// One entry decoded alone, non-solid, into a fresh harness.
ReferenceResult DecodeOne(const std::vector<uint8_t>& packed, int32_t unpacked_size);
