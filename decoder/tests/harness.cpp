// The test harness around DecodeEntry: files in a temporary directory stand in
// for the archive stream and the output, as the driver would hand them over.
#include "decoder/tests/harness.h"

#include <string>

#include <gtest/gtest.h>

#include "archive/block_reader.h"

// The window starts filled with 0xEE rather than zero, so any zeros a non-solid entry reads back
// come from the decoder clearing the window itself. Setting Progress as the callback with this
// harness as cb_state routes every report the engine makes back to this object.
DecoderHarness::DecoderHarness() : context_(new ExtractionContext()), window_(WINDOW_BYTES, 0xEE) {
  context_->progress_cb = &DecoderHarness::Progress;
  context_->cb_state = this;
}

// Only the packed stream can still be open here, because Decode closes the output file before it
// returns.
DecoderHarness::~DecoderHarness() {
  if (context_->reader.stream != nullptr) std::fclose(context_->reader.stream);
}

// self is the cb_state set in the constructor. Each report is recorded before on_progress answers
// it, and the answer is 0 when no on_progress is set.
int32_t DecoderHarness::Progress(void* self, int32_t reserved, int32_t total_read, int32_t entry_read,
                                 int32_t total_written, int32_t entry_written) {
  auto* h = static_cast<DecoderHarness*>(self);
  EXPECT_EQ(reserved, 0);
  const ReferenceProgress p{total_read, entry_read, total_written, entry_written};
  h->reports.push_back(p);
  return h->on_progress ? h->on_progress(p) : 0;
}

void DecoderHarness::SetPackedData(const std::vector<uint8_t>& bytes) {
  // Closing the previous entry's stream first lets one harness decode several entries in a row.
  if (context_->reader.stream != nullptr) std::fclose(context_->reader.stream);
  // entry_number_ is incremented here, so Decode names its output with the new number: the first
  // entry uses packed0 and out1.
  const auto path = dir_.path() / ("packed" + std::to_string(entry_number_++));
  WriteFileBytes(path, bytes);
  context_->reader.stream = std::fopen(path.string().c_str(), "rb");
  ASSERT_NE(context_->reader.stream, nullptr);
  // packed_left limits the engine's counted reads to this entry's bytes.
  context_->packed_left = static_cast<int32_t>(bytes.size());
}

ReferenceResult DecoderHarness::Decode(const ReferenceEntry& entry) {
  ReferenceResult result;
  SetPackedData(entry.packed);
  ExtractionContext& c = *context_;
  const auto out_path = dir_.path() / ("out" + std::to_string(entry_number_));
  // When write is false, no output file is opened and result.output stays empty.
  c.output = entry.write ? std::fopen(out_path.string().c_str(), "w+b") : nullptr;
  c.unpacked_left = entry.unpacked_size;
  // Only the solid flag varies; the has-data flag is always set.
  c.reader.block.flags = static_cast<uint16_t>(BLOCK_FLAG_HAS_DATA | (entry.solid ? FILE_FLAG_SOLID : 0));
  // Only per-entry counters and flags are reset here. The window and decoder state are left as the
  // previous entry left them.
  c.reader.entry_read = 0;
  c.entry_written = 0;
  c.data_ended = false;
  c.abort_flag = false;
  DecodeEntry(&c, window_.data());
  // The file is read back only after fclose, so all buffered writes have reached it.
  if (c.output != nullptr) {
    std::fclose(c.output);
    c.output = nullptr;
    result.output = ReadFileBytes(out_path);
  }
  result.data_ended = c.data_ended;
  result.aborted = c.abort_flag;
  return result;
}

ReferenceResult DecodeOne(const std::vector<uint8_t>& packed, int32_t unpacked_size) {
  DecoderHarness h;
  // The last two fields are solid = false and write = true.
  return h.Decode(ReferenceEntry{packed, unpacked_size, false, true});
}
