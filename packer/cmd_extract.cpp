// zelnar-pack extract: writes every entry of an archive or installer below a
// directory through the installer's own engine, with callbacks of the tool's own
// that follow the engine's contract and the installer's path-safety rule. Each
// written file is read back and compared with its stored CRC-32 and size, so an
// entry the engine could not reproduce is reported, never passed off as extracted.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/listing.h"
#include "packer/archive_source.h"
#include "packer/command.h"
#include "workers/extraction_callbacks.h"

namespace {

const char USAGE[] =
    "usage: zelnar-pack extract FILE DIR\n"
    "\n"
    "Extracts every entry of FILE (a RAR 2.0 archive, or an installer image carrying\n"
    "one in its \"_RAR_\" section) below DIR, which is created when missing. Backslashes\n"
    "in entry names become directory separators; existing files are replaced. Names\n"
    "that would leave DIR (absolute, drive-qualified, or with a \"..\" component) are\n"
    "refused. Every written file is checked against its stored size and CRC-32.\n"
    "Progress goes to standard error when it is a terminal.\n"
    "\n"
    "exit status: 0 all entries extracted and verified, 1 an entry failed or the\n"
    "engine reported an error, 2 wrong arguments, 3 FILE cannot be read or holds no\n"
    "archive, 4 DIR cannot be created\n";

// ---- state of one run -------------------------------------------------------------------

struct PlannedEntry {
  std::string name;        // stored name
  bool directory;          // attribute 0x10: not offered by the engine
  uint32_t crc;            // stored CRC-32 of the data
  uint32_t unpacked_size;  // stored size
};

struct ExtractJob {
  std::string root;                  // DIR, without a trailing separator
  std::vector<PlannedEntry> files;   // non-directory entries, in the order offered
  std::vector<PlannedEntry> dirs;    // directory entries
  size_t next_offer = 0;             // index into files of the next offer
  std::vector<std::pair<size_t, std::string>> written;  // accepted entries and their targets
  int32_t failures = 0;              // entries or runs reported as failed
  int32_t archive_size = 0;          // bytes the progress percentage is scaled by
  bool show_progress = false;        // standard error is a terminal
  int last_percent = -1;             // last percentage shown
};

bool CollectEntry(void* context, const BlockHeader& b, int32_t data_offset) {
  (void)data_offset;
  auto* job = static_cast<ExtractJob*>(context);
  PlannedEntry e{b.name, (b.attributes & 0x10) != 0, b.file_crc, b.unpacked_size};
  (e.directory ? job->dirs : job->files).push_back(e);
  return true;
}

void Fail(ExtractJob* job, const std::string& name, const std::string& message) {
  if (job->show_progress) std::fputs("\r\033[K", stderr);
  if (name.empty()) {
    std::fprintf(stderr, "zelnar-pack extract: %s\n", message.c_str());
  } else {
    std::fprintf(stderr, "zelnar-pack extract: %s: %s\n", name.c_str(), message.c_str());
  }
  ++job->failures;
}

std::string Slashed(const std::string& name) {
  std::string out = name;
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

// Creates every directory of path from the root on; false with a reason on failure.
bool MakeDirectories(const std::string& root, const std::string& relative, std::string* failed) {
  std::string path = root;
  size_t start = 0;
  while (start <= relative.size()) {
    size_t end = relative.find('/', start);
    if (end == std::string::npos) end = relative.size();
    if (end > start) {
      path += "/" + relative.substr(start, end - start);
      struct stat info;
      if (::stat(path.c_str(), &info) == 0) {
        if (!S_ISDIR(info.st_mode)) {
          *failed = path + " is not a directory";
          return false;
        }
      } else if (::mkdir(path.c_str(), 0777) != 0) {
        *failed = "cannot create " + path + ": " + std::strerror(errno);
        return false;
      }
    }
    start = end + 1;
  }
  return true;
}

// ---- callbacks --------------------------------------------------------------------------

int32_t ToolProgress(void* context, int32_t reserved, int32_t total_read, int32_t entry_read, int32_t total_written,
                     int32_t entry_written) {
  (void)reserved;
  (void)entry_read;
  (void)total_written;
  (void)entry_written;
  auto* job = static_cast<ExtractJob*>(context);
  if (!job->show_progress || job->archive_size <= 0) return 0;
  const int percent = static_cast<int>(static_cast<int64_t>(total_read) * 100 / job->archive_size);
  if (percent != job->last_percent) {
    job->last_percent = percent;
    std::fprintf(stderr, "\rextracting: %3d%%", percent > 100 ? 100 : percent);
    std::fflush(stderr);
  }
  return 0;
}

int32_t ToolEntry(void* context, const char* entry_name, char* out_path, int32_t out_cap, int32_t packed_size,
                  int32_t unpacked_size, const char* message) {
  (void)packed_size;
  (void)unpacked_size;
  auto* job = static_cast<ExtractJob*>(context);
  if (entry_name == nullptr) {  // the final call
    if (message != nullptr) Fail(job, "", message);
    return 0;
  }
  if (message != nullptr) {
    Fail(job, entry_name, message);
    // A failed open is not an extracted file: drop it from the check list.
    if (!job->written.empty() && out_path != nullptr && job->written.back().second == out_path) job->written.pop_back();
    return 0;
  }
  const size_t index = job->next_offer++;
  if (!IsSafeEntryName(entry_name)) {
    Fail(job, entry_name, "unsafe file name (it would leave the target directory), skipped");
    return 1;
  }
  const std::string relative = Slashed(entry_name);
  const std::string target = job->root + "/" + relative;
  if (target.size() >= static_cast<size_t>(out_cap)) {
    Fail(job, entry_name, "target path too long, skipped");
    return 1;
  }
  const size_t slash = relative.rfind('/');
  std::string failed;
  if (slash != std::string::npos && !MakeDirectories(job->root, relative.substr(0, slash), &failed)) {
    Fail(job, entry_name, failed + ", skipped");
    return 1;
  }
  std::memcpy(out_path, target.c_str(), target.size() + 1);
  job->written.emplace_back(index, target);
  if (!job->show_progress) std::printf("  %s\n", entry_name);
  return 0;
}

// ---- verification -----------------------------------------------------------------------

uint32_t FileCrc(FILE* file, int64_t* size) {
  static uint32_t table[256];
  if (table[1] == 0) {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
      table[i] = c;
    }
  }
  uint32_t crc = 0xFFFFFFFFu;
  unsigned char buffer[65536];
  *size = 0;
  for (;;) {
    const size_t got = std::fread(buffer, 1, sizeof buffer, file);
    if (got == 0) break;
    *size += static_cast<int64_t>(got);
    for (size_t i = 0; i < got; ++i) crc = table[(crc ^ buffer[i]) & 0xFF] ^ (crc >> 8);
  }
  return ~crc;
}

void VerifyWritten(ExtractJob* job) {
  for (const auto& [index, target] : job->written) {
    if (index >= job->files.size()) continue;
    const PlannedEntry& e = job->files[index];
    FILE* file = std::fopen(target.c_str(), "rb");
    if (file == nullptr) {
      Fail(job, e.name, "not written");
      continue;
    }
    int64_t size = 0;
    const uint32_t crc = FileCrc(file, &size);
    std::fclose(file);
    if (size != static_cast<int64_t>(e.unpacked_size)) {
      Fail(job, e.name, "size " + std::to_string(size) + " differs from the stored " + std::to_string(e.unpacked_size));
    } else if (crc != e.crc) {
      char text[96];
      std::snprintf(text, sizeof text, "CRC-32 %08X differs from the stored %08X", crc, e.crc);
      Fail(job, e.name, text);
    }
  }
}

// ---- command ----------------------------------------------------------------------------

int RunExtract(int argc, char** argv) {
  if (argc != 3 || argv[1][0] == '-' || argv[2][0] == '-') {
    std::fputs(USAGE, stderr);
    return EXIT_USAGE;
  }
  const std::string path = argv[1];
  ExtractJob job;
  job.root = argv[2];
  while (job.root.size() > 1 && job.root.back() == '/') job.root.pop_back();
  ArchiveSource source;
  FILE* stream = nullptr;
  std::string error;
  if (!OpenArchiveSource(path, &source, &stream, &error)) {
    std::fprintf(stderr, "zelnar-pack extract: %s\n", error.c_str());
    return EXIT_INPUT;
  }
  // A listing pass first: directory entries are not offered by the engine, and the
  // stored CRCs are needed for the check afterwards.
  if (ListArchive(stream, CollectEntry, &job, nullptr) == LIST_NOT_RAR) {
    std::fclose(stream);
    std::fprintf(stderr, "zelnar-pack extract: %s: not a RAR archive%s\n", path.c_str(),
                 source.in_image ? " in the _RAR_ section" : "");
    return EXIT_INPUT;
  }
  std::string failed;
  if (!MakeDirectories(job.root.front() == '/' ? "" : ".", job.root, &failed)) {
    std::fclose(stream);
    std::fprintf(stderr, "zelnar-pack extract: %s\n", failed.c_str());
    return EXIT_OUTPUT;
  }
  for (const PlannedEntry& d : job.dirs) {
    if (!IsSafeEntryName(d.name.c_str())) {
      Fail(&job, d.name, "unsafe directory name (it would leave the target directory), skipped");
    } else if (!MakeDirectories(job.root, Slashed(d.name), &failed)) {
      Fail(&job, d.name, failed);
    }
  }
  job.archive_size = source.size;
  job.show_progress = ::isatty(STDERR_FILENO) != 0;
  std::fseek(stream, source.offset, SEEK_SET);
  // The engine owns the stream from here and closes it.
  ExtractArchive(stream, ToolProgress, ToolEntry, &job);
  if (job.show_progress) std::fputs("\r\033[K", stderr);
  VerifyWritten(&job);
  std::printf("%zu of %zu files written to %s, %d failures\n", job.written.size(), job.files.size(), job.root.c_str(),
              job.failures);
  return job.failures == 0 ? EXIT_OK : EXIT_FAILURE_RESULT;
}

const Registration REGISTRATION({"extract", "extract an archive or installer into a directory", USAGE, RunExtract});

}  // namespace
