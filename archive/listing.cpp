// The block scan without extraction: the same opening, skip and seek steps as the
// extraction driver, so a listing shows exactly the entries an extraction offers.
#include "archive/listing.h"

#include <cstring>
#include <memory>

ListOutcome ListArchive(FILE* stream, ListVisitor visit, void* context, MainHeader* main) {
  auto reader = std::make_unique<ArchiveReader>();
  std::memset(reader.get(), 0, sizeof(ArchiveReader));
  reader->stream = stream;
  if (!CheckArchiveMarker(reader.get())) return LIST_NOT_RAR;
  if (main != nullptr) *main = reader->main;
  // A header_size below 13 would move back into the marker: nothing to skip then.
  if (reader->main.header_size > MAIN_HEADER_BYTES) {
    std::fseek(stream, reader->main.header_size - MAIN_HEADER_BYTES, SEEK_CUR);
  }
  for (;;) {
    const ScanResult scan = FindNextFileBlock(reader.get());
    if (scan == SCAN_END) return LIST_END;
    if (scan == SCAN_SUBBLOCK) return LIST_SUBBLOCK;
    const long data_offset = std::ftell(stream);
    if (visit != nullptr && !visit(context, reader->block, static_cast<int32_t>(data_offset))) return LIST_END;
    if (std::fseek(stream, reader->next_block, SEEK_SET) != 0) return LIST_END;
  }
}
