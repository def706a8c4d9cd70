// The entry-by-entry check: one pass with the block reader collects what each file
// block promises (name, size, CRC-32), a second pass lets the engine extract every
// entry into a private temporary directory, where each file is measured and removed
// as soon as the engine moves on to the next entry.
#include "packer/archive_check.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

#include "archive/archive.h"
#include "archive/block_reader.h"
#include "packer/crc32.h"
#include "packer/pe_image.h"

namespace {

namespace fs = std::filesystem;

// A directory of our own below the system's temporary directory, removed with
// everything in it when the check ends.
struct ScratchDirectory {
  fs::path path;  // empty when it could not be made
  ScratchDirectory() {
    static std::atomic<uint32_t> counter{0};
    std::error_code ec;
    const fs::path base = fs::temp_directory_path(ec);
    const auto stamp = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    for (int attempt = 0; attempt < 100 && !ec; ++attempt) {
      fs::path candidate = base / ("zelnar-pack-test-" + std::to_string(stamp % 1000000007u) + "-" +
                                   std::to_string(counter++));
      if (fs::create_directory(candidate, ec)) {
        path = candidate;
        return;
      }
    }
  }
  ~ScratchDirectory() {
    std::error_code ec;
    if (!path.empty()) fs::remove_all(path, ec);
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;
};

struct CheckRun {
  ArchiveCheck* result;   // the verdicts being filled
  std::string out_file;   // where the engine writes each entry
  size_t next;            // index of the next entry the engine will offer from
  int64_t current;        // entry being written now, -1 when none
};

// Measures the file the engine wrote for the current entry and removes it.
void FinishCurrent(CheckRun* run) {
  if (run->current < 0) return;
  EntryCheck& e = run->result->entries[static_cast<size_t>(run->current)];
  run->current = -1;
  std::FILE* f = std::fopen(run->out_file.c_str(), "rb");
  if (!f) {
    if (e.problem.empty()) e.problem = "no data were written";
    return;
  }
  uint32_t crc = 0;
  int64_t size = 0;
  uint8_t buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
    crc = Crc32(buffer, n, crc);
    size += static_cast<int64_t>(n);
  }
  std::fclose(f);
  std::error_code ec;
  fs::remove(run->out_file, ec);
  e.actual_crc = crc;
  e.actual_size = size;
  if (!e.problem.empty()) return;
  if (size != e.unpacked_size) {
    e.problem = "size " + std::to_string(size) + ", expected " + std::to_string(e.unpacked_size);
  } else if (crc != e.stored_crc) {
    char text[64];
    std::snprintf(text, sizeof text, "CRC %08X, expected %08X", crc, e.stored_crc);
    e.problem = text;
  } else {
    e.ok = true;
  }
}

int32_t OnProgress(void*, int32_t, int32_t, int32_t, int32_t, int32_t) { return 0; }

int32_t OnEntry(void* state, const char* entry_name, char* out_path, int32_t out_cap, int32_t, int32_t,
                const char* message) {
  auto* run = static_cast<CheckRun*>(state);
  std::vector<EntryCheck>& entries = run->result->entries;
  if (entry_name == nullptr) {  // final call
    FinishCurrent(run);
    if (message) run->result->errors.push_back(message);
    return 0;
  }
  if (message != nullptr) {
    if (run->current >= 0) {
      EntryCheck& e = entries[static_cast<size_t>(run->current)];
      if (e.problem.empty()) e.problem = message;
    } else {
      run->result->errors.push_back(std::string(entry_name) + ": " + message);
    }
    return 0;
  }
  FinishCurrent(run);
  // Offers come in block order, one per entry that is not a directory.
  while (run->next < entries.size() && entries[run->next].directory) ++run->next;
  if (run->next >= entries.size() || out_path == nullptr ||
      run->out_file.size() >= static_cast<size_t>(out_cap)) {
    run->result->errors.push_back(std::string(entry_name) + ": offered but not found by the block scan");
    return -1;
  }
  run->current = static_cast<int64_t>(run->next++);
  std::memcpy(out_path, run->out_file.c_str(), run->out_file.size() + 1);
  return 0;
}

// Lists the file blocks with the installer's block reader.
bool ListEntries(std::FILE* f, ArchiveCheck* result) {
  ArchiveReader reader{};
  reader.stream = f;
  if (!CheckArchiveMarker(&reader)) return false;
  if (reader.main.header_size > MAIN_HEADER_BYTES) std::fseek(f, reader.main.header_size - MAIN_HEADER_BYTES, SEEK_CUR);
  for (;;) {
    const ScanResult scan = FindNextFileBlock(&reader);
    if (scan == SCAN_END) break;
    if (scan == SCAN_SUBBLOCK) {
      result->errors.push_back("a sub-block follows; the installer stops there");
      break;
    }
    EntryCheck e{};
    e.name = reader.block.name;
    e.directory = (reader.block.attributes & ATTRIBUTE_DIRECTORY) != 0;
    e.stored_crc = reader.block.file_crc;
    e.unpacked_size = reader.block.unpacked_size;
    e.actual_size = -1;
    e.ok = e.directory;
    result->entries.push_back(e);
    if (std::fseek(f, reader.next_block, SEEK_SET) != 0) break;
  }
  return true;
}

}  // namespace

bool CheckArchiveFile(const std::string& path, ArchiveCheck* result, std::string* error) {
  *result = ArchiveCheck{};
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(path, &bytes, error)) return false;
  if (bytes.size() >= 2 && bytes[0] == 'M' && bytes[1] == 'Z') {
    auto layout = std::make_unique<ImageLayout>();
    std::string why;
    if (!ParsePeImage(bytes.data(), bytes.size(), layout.get(), &why)) {
      *error = path + ": " + why;
      return false;
    }
    const int32_t index = ArchiveSectionIndex(*layout);
    if (index < 0) {
      *error = path + ": an image without an archive section (_RAR_)";
      return false;
    }
    result->in_image = true;
    result->archive_offset = layout->sections[index].raw_offset;
  } else if (!HasArchiveMarker(bytes.data(), bytes.size())) {
    *error = path + ": neither a RAR archive nor an installer image";
    return false;
  }
  bytes.clear();
  bytes.shrink_to_fit();

  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f || std::fseek(f, static_cast<long>(result->archive_offset), SEEK_SET) != 0) {
    if (f) std::fclose(f);
    *error = path + ": cannot open";
    return false;
  }
  const bool listed = ListEntries(f, result);
  std::fclose(f);
  if (!listed) {
    *error = path + ": the archive's marker or main header is damaged";
    return false;
  }

  ScratchDirectory scratch;
  if (scratch.path.empty()) {
    *error = "cannot make a temporary directory for the check";
    return false;
  }
  CheckRun run{result, (scratch.path / "entry.data").string(), 0, -1};
  f = std::fopen(path.c_str(), "rb");
  if (!f || std::fseek(f, static_cast<long>(result->archive_offset), SEEK_SET) != 0) {
    if (f) std::fclose(f);
    *error = path + ": cannot open";
    return false;
  }
  ExtractArchive(f, OnProgress, OnEntry, &run);  // closes f
  result->failed = 0;
  for (EntryCheck& e : result->entries) {
    if (!e.directory && e.actual_size < 0 && e.problem.empty()) e.problem = "not extracted (the run ended before it)";
    if (!e.ok) ++result->failed;
  }
  return true;
}
