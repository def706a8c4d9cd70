// Locating the archive section in the installer's image and the integrity sum.
// The walk reads exactly the header fields it needs and keeps the stream in a
// RAII holder so that every failure path closes it.
#include "workers/locate_archive.h"

#include <cstring>
#include <memory>

#include "frontend/build_settings.h"
#include "platform/files.h"
#include "platform/refresh.h"

namespace {
// Deleter for FileHolder; unique_ptr calls it only for a non-null pointer, so an empty holder
// never reaches fclose.
struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
using FileHolder = std::unique_ptr<FILE, FileCloser>;

constexpr int32_t DOS_HEADER_BYTES = 64;
constexpr int32_t FILE_HEADER_BYTES = 20;
constexpr int32_t SECTION_HEADER_BYTES = 40;
constexpr uint8_t ARCHIVE_SECTION_NAME[6] = {'_', 'R', 'A', 'R', '_', 0};

// Little-endian decoders: bytes {0x34, 0x12} give 0x1234.
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

// Returns the bytes actually read; callers compare it with the count asked for to detect a short
// file.
size_t ReadBytes(FILE* file, void* buffer, int32_t count) {
  return std::fread(buffer, 1, static_cast<size_t>(count), file);
}

// Adapts the on_progress signature of SumArchiveBytes to a refresh post carrying the running
// total.
void PostProgress(void* context, int32_t total) {
  auto* state = static_cast<InstallerState*>(context);
  PostRefresh(state->page_window, total);
}
}  // namespace

// ---- own path ------------------------------------------------------------------------

void ParseOwnPath(const char* command_line, char* path, int32_t cap) {
  if (cap <= 0) return;
  const char* p = command_line;
  char stop = ' ';
  if (*p == '"') {
    stop = '"';
    ++p;
  }
  int32_t n = 0;
  // Example: a command line starting with a quoted "C:\a b\x.exe" yields C:\a b\x.exe, stopping at
  // the closing quote, while x.exe -q stops at the space; the n < cap - 1 bound keeps room for the
  // terminator.
  while (p[n] != '\0' && p[n] != stop && n < cap - 1) {
    path[n] = p[n];
    ++n;
  }
  path[n] = '\0';
}

// ---- image walk ----------------------------------------------------------------------

const char* FindArchiveSection(const char* path, int32_t* offset, int32_t* size, char* scratch, int32_t scratch_cap,
                               int32_t optional_header_bytes) {
  // Any value other than the 32-bit size is treated as the 64-bit one, so the read below never
  // exceeds the 240-byte buffer.
  if (optional_header_bytes != OPTIONAL_HEADER_BYTES_PE32) optional_header_bytes = OPTIONAL_HEADER_BYTES_PE32_PLUS;
  FileHolder file(OpenFile(path, "rb"));
  if (!file) return "Unable to open application file.";
  uint8_t dos[DOS_HEADER_BYTES];
  if (ReadBytes(file.get(), dos, DOS_HEADER_BYTES) < DOS_HEADER_BYTES) return "Failed to read DOS header.";
  if (Le16(dos) != 0x5A4D) return "Application missing DOS signature?";
  // The 32-bit field at byte 60 of the DOS header gives the file offset of the NT signature;
  // values above the long range are refused before the cast.
  const uint32_t nt_offset = Le32(dos + 60);
  uint8_t signature[4];
  // A failed seek would leave the stream where it was; it must not read on from there.
  if (nt_offset > 0x7FFFFFFFu || std::fseek(file.get(), static_cast<long>(nt_offset), SEEK_SET) != 0 ||
      ReadBytes(file.get(), signature, 4) < 4 || std::memcmp(signature, "PE\0\0", 4) != 0) {
    return "Application is not an NT image.";
  }
  uint8_t file_header[FILE_HEADER_BYTES];
  if (ReadBytes(file.get(), file_header, FILE_HEADER_BYTES) < FILE_HEADER_BYTES) return "Failed to read image header.";
  // The section count sits at byte 2 of the file header; section headers follow the optional
  // header directly, so it must be read past in full before the loop.
  const uint16_t section_count = Le16(file_header + 2);
  uint8_t optional_header[OPTIONAL_HEADER_BYTES_PE32_PLUS];
  if (ReadBytes(file.get(), optional_header, optional_header_bytes) < static_cast<size_t>(optional_header_bytes)) {
    return "Failed to read optional header.";
  }
  for (int32_t j = 0; j < section_count; ++j) {
    // Each 40-byte section header starts with its name and holds the raw data size at byte 16 and
    // its file offset at byte 20.
    uint8_t section[SECTION_HEADER_BYTES];
    if (ReadBytes(file.get(), section, SECTION_HEADER_BYTES) < SECTION_HEADER_BYTES) {
      // The message is built in the caller's scratch buffer, so it stays valid only until that
      // buffer is written again.
      FormatString(scratch, scratch_cap, "Failed to read section header %d.", j);
      return scratch;
    }
    // The name field is zero-filled: "_RAR_" matches only with a zero sixth byte.
    if (std::memcmp(section, ARCHIVE_SECTION_NAME, sizeof ARCHIVE_SECTION_NAME) == 0) {
      *size = static_cast<int32_t>(Le32(section + 16));
      *offset = static_cast<int32_t>(Le32(section + 20));
      return nullptr;
    }
  }
  // Reached when no header matches, including an image with zero sections.
  return "Failed to find archive in application.";
}

const char* LocateArchive(InstallerState* state, const char* command_line) {
  ParseOwnPath(command_line != nullptr ? command_line : "", state->exe_path, TEXT_CAPACITY);
  int32_t offset = 0;
  int32_t size = 0;
  const char* failure = FindArchiveSection(state->exe_path, &offset, &size, state->scratch_text, TEXT_CAPACITY);
  if (failure != nullptr) return failure;
  // Offset and size are stored only on success, so a failure leaves the record's previous values.
  state->archive_offset = offset;
  state->archive_size = size;
  return nullptr;
}

// ---- integrity sum -------------------------------------------------------------------

uint32_t SumArchiveBytes(FILE* file, int32_t size, void (*on_progress)(void* context, int32_t total),
                         void* context, int32_t* total) {
  static_assert(SUM_CHUNK_BYTES > 0);
  std::unique_ptr<uint8_t[]> chunk(new uint8_t[SUM_CHUNK_BYTES]);
  uint32_t sum = 0;
  int32_t summed = 0;
  int32_t last_posted = 0;
  // The chunk count is fixed by size alone: a short read leaves a short total.
  for (int32_t chunk_start = 0; chunk_start < size; chunk_start += SUM_CHUNK_BYTES) {
    // For size 70000 the requests are 32768, 32768 and 4464 bytes.
    const int32_t wanted = size - chunk_start < SUM_CHUNK_BYTES ? size - chunk_start : SUM_CHUNK_BYTES;
    const size_t got = std::fread(chunk.get(), 1, static_cast<size_t>(wanted), file);
    for (size_t i = 0; i < got; ++i) {
      // Bytes count as signed 8-bit values; the build-time value uses the same rule.
      sum += static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(chunk[i])));
    }
    summed += static_cast<int32_t>(got);
    // Posts happen at most once per 131072 bytes summed; a size of 70000 never posts, since summed
    // stays below the interval.
    if (summed - last_posted >= SUM_POST_INTERVAL) {
      if (on_progress != nullptr) on_progress(context, summed);
      last_posted = summed;
    }
    // The last chunk may start within 32767 bytes of the int32 limit.
    if (chunk_start > 0x7FFFFFFF - SUM_CHUNK_BYTES) break;
  }
  if (total != nullptr) *total = summed;
  return sum;
}

uint32_t IntegrityThread(void* argument) {
  auto* state = static_cast<InstallerState*>(argument);
  FileHolder file(OpenFile(state->exe_path, "rb"));
  if (!file) {
    LockState(state);
    state->archive_ok = 0;
    // integrity_done is set even when the file cannot be opened, so anything waiting on it stops
    // waiting; archive_ok stays 0.
    state->integrity_done = 1;
    UnlockState(state);
    PostRefresh(state->page_window, 0);
    return 0;
  }
  std::fseek(file.get(), state->archive_offset, SEEK_SET);
  int32_t total = 0;
  const uint32_t sum = SumArchiveBytes(file.get(), state->archive_size, PostProgress, state, &total);
  // The file is closed before the lock is taken, keeping the locked section short.
  file.reset();
  LockState(state);
  // archive_ok is 1 only when the sum equals the build setting's expected value.
  state->archive_ok = sum == Settings().expected_archive_sum ? 1 : 0;
  state->integrity_done = 1;
  UnlockState(state);
  PostRefresh(state->page_window, total);
  return 0;
}
