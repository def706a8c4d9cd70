// Listing an archive: the block scan with no data read, as the tools and the
// fuzzing target use it. The engine's own loop is the same walk with extraction.
#pragma once

#include <cstdint>
#include <cstdio>

#include "archive/block_reader.h"

enum ListOutcome {
  LIST_END,       // the scan reached the end of the archive (or damage that ends it)
  LIST_SUBBLOCK,  // a sub-block stopped the scan, as it stops an extraction
  LIST_NOT_RAR,   // the stream does not start with a marker and main header
};

// Called once per file block, directories included; data_offset is the absolute
// position of the entry's data area. Return false to stop the listing.
using ListVisitor = bool (*)(void* context, const BlockHeader& block, int32_t data_offset);

// Lists the archive that starts at the stream's position. The stream stays open and
// owned by the caller. main receives the main header when the marker check passed.
ListOutcome ListArchive(FILE* stream, ListVisitor visit, void* context, MainHeader* main);
