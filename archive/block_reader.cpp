// The RAR 2.0 block reader. Every archive byte passes through ReadCounted.
#include "archive/block_reader.h"

int32_t ReadCounted(ArchiveReader* reader, void* buffer, int32_t count) {
  if (count <= 0) return 0;
  const size_t got = std::fread(buffer, 1, static_cast<size_t>(count), reader->stream);
  const auto n = static_cast<int32_t>(got);
  if (n > 0) {
    reader->total_read += n;
    reader->entry_read += n;
  }
  return n;
}
