// The extraction driver: walks the file blocks, asks the caller where each entry
// goes, copies stored entries and hands compressed ones to the decoder. It has no
// user interface: every outcome reaches the caller through the entry callback.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "archive/archive.h"
#include "archive/extraction.h"
#include "platform/files.h"

namespace {
// ---- the engine's messages ------------------------------------------------------

constexpr const char* MSG_OPEN_ARCHIVE = "Unable to open archive.";
constexpr const char* MSG_NOT_RAR = "Not a RAR file.";
constexpr const char* MSG_NO_MEMORY = "Can't allocate memory for decompression!";
constexpr const char* MSG_ABORTED = "Operation aborted.";
constexpr const char* MSG_SUBBLOCK = "Sorry, sub-headers not supported.";
constexpr const char* MSG_UNKNOWN_METHOD = "Unknown compression method.";
constexpr const char* MSG_OPEN_OUTPUT = "Unable to open file for writing.";
// Not in the original engine: without them a cut archive or a full disk would
// leave a damaged file behind and the run would still look like a success.
constexpr const char* MSG_TRUNCATED = "Unexpected end of archive.";
constexpr const char* MSG_WRITE_FAILED = "Unable to write file.";

constexpr int32_t PATH_CAPACITY = 1024;
constexpr uint8_t OLDEST_VERSION = 13;
constexpr uint8_t NEWEST_VERSION = 20;

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};

void FinalCall(EntryCallback entry_cb, void* state, const char* message) {
  entry_cb(state, nullptr, nullptr, 0, 0, 0, message);
}

void ErrorCall(const ExtractionContext& context, const char* name, const char* message) {
  context.entry_cb(context.cb_state, name, nullptr, 0, 0, 0, message);
}

int32_t ReportProgress(ExtractionContext* context) {
  if (context->progress_cb == nullptr) return 0;
  return context->progress_cb(context->cb_state, 0, context->reader.total_read, context->reader.entry_read,
                              context->total_written, context->entry_written);
}

// Gives the output file its final size by writing one zero byte at the end, then
// goes back to the start. False when the file system refuses it.
bool Preallocate(FILE* output, int32_t size) {
  if (size <= 0) return true;
  if (std::fseek(output, static_cast<long>(size) - 1, SEEK_SET) != 0) return false;
  if (std::fputc(0, output) == EOF) return false;
  return std::fseek(output, 0, SEEK_SET) == 0;
}
}  // namespace

// ---- stored entries ----------------------------------------------------------------

void CopyStoredEntry(ExtractionContext* context, int32_t size) {
  uint8_t block[STORED_BLOCK_BYTES];
  while (size > 0) {
    int32_t n = size < context->packed_left ? size : context->packed_left;
    if (n > STORED_BLOCK_BYTES) n = STORED_BLOCK_BYTES;
    const int32_t got = n > 0 ? ReadCounted(&context->reader, block, n) : 0;
    // The packed data ended before the entry did: stop rather than spin, and let
    // the driver report it.
    if (got <= 0) {
      context->data_ended = true;
      return;
    }
    context->packed_left -= got;
    if (ReportProgress(context) < 0) {
      context->abort_flag = true;
      return;
    }
    if (context->output != nullptr) std::fwrite(block, 1, static_cast<size_t>(got), context->output);
    size -= got;
  }
}

// ---- the run -------------------------------------------------------------------------

void ExtractArchive(FILE* archive_stream, ProgressCallback progress_cb, EntryCallback entry_cb, void* state) {
  if (archive_stream == nullptr) {
    FinalCall(entry_cb, state, MSG_OPEN_ARCHIVE);
    return;
  }
  // The context holds the decoder's tables, too large for a worker thread's stack.
  std::unique_ptr<ExtractionContext> context(new (std::nothrow) ExtractionContext());
  if (!context) {
    std::fclose(archive_stream);
    FinalCall(entry_cb, state, MSG_NO_MEMORY);
    return;
  }
  ExtractionContext& c = *context;
  c.reader.stream = archive_stream;
  if (!CheckArchiveMarker(&c.reader)) {
    std::fclose(archive_stream);
    FinalCall(entry_cb, state, MSG_NOT_RAR);
    return;
  }
  std::unique_ptr<uint8_t, FreeDeleter> work_buffer(static_cast<uint8_t*>(std::malloc(WORK_BUFFER_BYTES)));
  if (!work_buffer) {
    std::fclose(archive_stream);
    FinalCall(entry_cb, state, MSG_NO_MEMORY);
    return;
  }
  c.work_buffer = work_buffer.get();
  // A header_size below 13 would move back into the marker: nothing to skip then.
  if (c.reader.main.header_size > MAIN_HEADER_BYTES) {
    std::fseek(archive_stream, c.reader.main.header_size - MAIN_HEADER_BYTES, SEEK_CUR);
  }
  c.reader.total_read = 0;
  c.total_written = 0;
  c.last_reported = 0;
  c.abort_flag = false;
  c.progress_cb = progress_cb;
  c.entry_cb = entry_cb;
  c.cb_state = state;
  const bool solid = (c.reader.main.flags & MAIN_FLAG_SOLID) != 0;

  char entry_name[PATH_CAPACITY] = "";  // the name last offered; "" before the first offer
  char out_path[PATH_CAPACITY] = "";    // target written by the callback

  for (;;) {
    const ScanResult scan = FindNextFileBlock(&c.reader);
    if (scan == SCAN_END) break;
    c.reader.entry_read = 0;
    c.entry_written = 0;
    if (scan == SCAN_SUBBLOCK) {
      ErrorCall(c, entry_name, MSG_SUBBLOCK);
      break;
    }
    const BlockHeader& block = c.reader.block;
    const auto packed_size = static_cast<int32_t>(block.packed_size);
    const auto unpacked_size = static_cast<int32_t>(block.unpacked_size);

    bool skipped = true;
    if ((block.attributes & ATTRIBUTE_DIRECTORY) == 0) {
      std::strncpy(entry_name, block.name, PATH_CAPACITY - 1);
      entry_name[PATH_CAPACITY - 1] = '\0';
      out_path[0] = '\0';
      const int32_t answer = entry_cb(state, entry_name, out_path, PATH_CAPACITY, packed_size, unpacked_size, nullptr);
      // The callback must terminate the path; a careless one cannot make us read on.
      out_path[PATH_CAPACITY - 1] = '\0';
      if (answer < 0) {
        c.abort_flag = true;
        ErrorCall(c, entry_name, MSG_ABORTED);
        break;
      }
      skipped = answer > 0;
    }

    if (!skipped || solid) {
      if (block.unpack_version < OLDEST_VERSION || block.unpack_version > NEWEST_VERSION) {
        ErrorCall(c, entry_name, MSG_UNKNOWN_METHOD);
        break;
      }
      c.packed_left = packed_size;
      c.unpacked_left = unpacked_size;
      c.output = nullptr;
      c.data_ended = false;
      bool entry_failed = false;
      if (!skipped) {
        c.output = OpenFile(out_path, "w+b");
        if (c.output == nullptr) {
          entry_cb(state, entry_name, out_path, PATH_CAPACITY, 0, 0, MSG_OPEN_OUTPUT);
          // In a solid archive the next entries build on this one's data, so it is
          // still decoded, only not written.
          entry_failed = !solid;
          skipped = true;
        } else if (!Preallocate(c.output, unpacked_size)) {
          entry_failed = true;
          std::fclose(c.output);
          c.output = nullptr;
          ErrorCall(c, entry_name, MSG_WRITE_FAILED);
        }
      }
      if (!entry_failed) {
        if (block.method == METHOD_STORED) {
          CopyStoredEntry(&c, unpacked_size);
        } else {
          DecodeEntry(&c, c.work_buffer);
        }
        // Only a file that was written can be damaged by data that ended early.
        const bool truncated = c.data_ended && !skipped;
        bool write_failed = false;
        if (c.output != nullptr) {
          write_failed = std::ferror(c.output) != 0;
          if (std::fclose(c.output) != 0) write_failed = true;
          c.output = nullptr;
        }
        if (c.abort_flag) {
          ErrorCall(c, entry_name, MSG_ABORTED);
          break;
        }
        if (truncated) ErrorCall(c, entry_name, MSG_TRUNCATED);
        if (write_failed) ErrorCall(c, entry_name, MSG_WRITE_FAILED);
      }
    }
    if (std::fseek(archive_stream, c.reader.next_block, SEEK_SET) != 0) break;
  }

  work_buffer.reset();
  c.work_buffer = nullptr;
  std::fclose(archive_stream);
  FinalCall(entry_cb, state, nullptr);
}
