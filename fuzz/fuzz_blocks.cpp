// libFuzzer target: the block scan as a listing, over arbitrary bytes behind a real
// or fuzzed marker. Checks that names stay terminated and that the scan always
// moves forward: every block takes at least 7 bytes, so the entries are bounded.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "archive/listing.h"

namespace {
struct ScanCheck {
  size_t entries;      // entries listed so far
  size_t max_entries;  // more than this means the scan went backwards or stood still
};

bool Visit(void* context, const BlockHeader& block, int32_t data_offset) {
  (void)data_offset;
  auto* check = static_cast<ScanCheck*>(context);
  if (std::memchr(block.name, 0, sizeof block.name) == nullptr) std::abort();
  if (++check->entries > check->max_entries) std::abort();
  return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // Inputs with an odd first byte get a real marker, so the fuzzer spends its time on blocks.
  static const uint8_t marker[7] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};
  std::vector<uint8_t> bytes;
  if ((data[0] & 1) != 0) bytes.assign(marker, marker + 7);
  bytes.insert(bytes.end(), data + 1, data + size);
  if (bytes.empty()) return 0;
  FILE* stream = fmemopen(bytes.data(), bytes.size(), "rb");
  if (stream == nullptr) return 0;
  ScanCheck check{0, bytes.size() / 7 + 1};
  ListArchive(stream, Visit, &check, nullptr);
  std::fclose(stream);
  return 0;
}
