// libFuzzer target for the decoder alone: the input describes one to three entries
// (sizes, solid and output flags) followed by their packed data, which reach the
// decoder through an in-memory stream and the engine's counted reads, as in a run.
// Checks that no input reads or writes outside a buffer, hangs, or leaves the
// decoder's positions outside their ranges.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "archive/extraction.h"

namespace {

constexpr size_t ENTRY_HEADER_BYTES = 6;   // 3 size, 2 packed length, 1 flags
constexpr uint32_t MAX_UNPACKED = 1u << 22;  // keeps one input below a few milliseconds

struct Fixture {
  std::unique_ptr<ExtractionContext> context{new ExtractionContext()};
  std::vector<uint8_t> window = std::vector<uint8_t>(WINDOW_BYTES);
  FILE* sink = std::fopen("/dev/null", "wb");
};

int32_t StopAtSecondReport(void* state, int32_t, int32_t, int32_t, int32_t, int32_t) {
  int* reports = static_cast<int*>(state);
  return ++*reports >= 2 ? -1 : 0;
}

int32_t GoOn(void*, int32_t, int32_t, int32_t, int32_t, int32_t) { return 0; }

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Fixture f;
  if (size < 1 + ENTRY_HEADER_BYTES) return 0;
  const size_t entries = 1 + data[0] % 3;
  if (size < 1 + entries * ENTRY_HEADER_BYTES) return 0;
  const uint8_t* headers = data + 1;
  const uint8_t* packed = headers + entries * ENTRY_HEADER_BYTES;
  const size_t packed_size = size - 1 - entries * ENTRY_HEADER_BYTES;

  // Every input starts from a zeroed run, so a solid first entry is reproducible.
  ExtractionContext& c = *f.context;
  std::memset(static_cast<void*>(&c), 0, sizeof c);
  std::memset(f.window.data(), 0, f.window.size());
  int reports = 0;
  const bool stop_early = (data[0] & 0x80) != 0;
  c.progress_cb = stop_early ? StopAtSecondReport : GoOn;
  c.cb_state = &reports;
  std::vector<uint8_t> stream_bytes(packed, packed + packed_size);
  stream_bytes.push_back(0);  // fmemopen refuses an empty buffer
  c.reader.stream = fmemopen(stream_bytes.data(), packed_size + 1, "rb");
  if (c.reader.stream == nullptr) return 0;

  size_t offset = 0;
  for (size_t i = 0; i < entries && !c.abort_flag; ++i) {
    const uint8_t* h = headers + i * ENTRY_HEADER_BYTES;
    const uint32_t unpacked = (h[0] | h[1] << 8 | h[2] << 16) % (MAX_UNPACKED + 1);
    size_t length = static_cast<size_t>(h[3] | h[4] << 8);
    if (i + 1 == entries || length > packed_size - offset) length = packed_size - offset;
    std::fseek(c.reader.stream, static_cast<long>(offset), SEEK_SET);
    c.packed_left = static_cast<int32_t>(length);
    c.unpacked_left = static_cast<int32_t>(unpacked);
    c.reader.block.flags = static_cast<uint16_t>(BLOCK_FLAG_HAS_DATA | ((h[5] & 1) != 0 ? FILE_FLAG_SOLID : 0));
    c.output = (h[5] & 2) != 0 ? nullptr : f.sink;
    c.reader.entry_read = 0;
    c.entry_written = 0;
    c.data_ended = false;
    DecodeEntry(&c, f.window.data());
    const DecoderState& d = c.decoder;
    Check(d.byte_pos >= 0 && d.byte_pos < INPUT_BYTES);
    Check(d.bit_pos >= 0 && d.bit_pos < 8);
    Check(d.write_pos < WINDOW_BYTES && d.flush_pos <= WINDOW_BYTES);
    Check(d.current_channel >= 0 && d.current_channel < 4 && d.channel_count >= 0 && d.channel_count <= 4);
    Check(c.packed_left >= 0);
    if (c.abort_flag) Check(stop_early);
    offset += length;
  }
  std::fclose(c.reader.stream);
  c.reader.stream = nullptr;
  return 0;
}
