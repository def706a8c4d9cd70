// zelnar-pack create: compresses files and directories into a RAR 2.0 archive that
// the installer extracts. The archive is written to a temporary file next to the
// output and renamed into place, so a failed run never leaves half an archive.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "packer/command.h"
#include "packer/compressor.h"
#include "platform/terminal.h"

namespace {

// The exit statuses listed here are the EXIT_* values returned below, so a change to one must be
// made in both places.
const char USAGE[] =
    "usage: zelnar-pack create [OPTIONS] OUT.rar PATH...\n"
    "\n"
    "Writes a RAR 2.0 archive of the given files and directories. A file is stored\n"
    "under its own name; a directory contributes everything below it, named relative\n"
    "to it. Entries are sorted by name, so the same inputs give the same archive.\n"
    "An existing OUT.rar is replaced.\n"
    "\n"
    "options:\n"
    "  -1 .. -5, --level N   compression level, 1 fastest, 5 smallest (default 2)\n"
    "  --store               store every entry uncompressed\n"
    "  --solid               solid archive: entries share one compression state\n"
    "  --audio auto|on|off   audio blocks for sampled sound (default auto)\n"
    "  -q, --quiet           no summary and no progress on standard error\n"
    "  -v, --verbose         list every entry on standard output\n"
    "  -h, --help            this text\n"
    "\n"
    "exit status: 0 done, 2 wrong arguments, 3 an input cannot be read or stored,\n"
    "4 the archive cannot be written.\n";

// Shared with ShowProgress through options.progress_user, so it must outlive the CompressEntries
// call.
struct ProgressLine {
  bool enabled = false;                            // stderr is a terminal and not quiet
  std::chrono::steady_clock::time_point last{};    // time of the last redraw
};

// Redraws at most once per 200 ms. The default time point of last lies far in the past, so the
// first call always draws. A total of zero shows 100% instead of dividing by zero. The leading
// carriage return overwrites the previous line in place.
int ShowProgress(void* user, uint64_t done, uint64_t total) {
  auto* line = static_cast<ProgressLine*>(user);
  if (!line->enabled) return 0;
  const auto now = std::chrono::steady_clock::now();
  if (now - line->last < std::chrono::milliseconds(200)) return 0;
  line->last = now;
  const double percent = total ? 100.0 * static_cast<double>(done) / static_cast<double>(total) : 100.0;
  std::fprintf(stderr, "\rcompressing: %5.1f%% of %llu bytes", percent, static_cast<unsigned long long>(total));
  std::fflush(stderr);
  return 0;
}

// Rejects an empty value, trailing characters and values outside the level range. For example,
// "3x" fails because end stops at 'x', and "9" fails the range check.
bool ParseLevel(const char* text, int* level) {
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || v < COMPRESS_LEVEL_MIN || v > COMPRESS_LEVEL_MAX) return false;
  *level = static_cast<int>(v);
  return true;
}

// Returns EXIT_USAGE, so each parsing error can simply be `return Usage(...)`.
int Usage(const char* message) {
  std::fprintf(stderr, "zelnar-pack create: %s\n(see zelnar-pack create --help)\n", message);
  return EXIT_USAGE;
}

int RunCreate(int argc, char** argv) {
  CompressOptions options;
  bool quiet = false, verbose = false;
  std::vector<std::string> operands;
  bool options_done = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // After "--", and for a lone "-" or an empty argument, the text is taken as an operand, so
    // names that start with a dash can still be given.
    if (options_done || arg.empty() || arg[0] != '-' || arg == "-") {
      operands.push_back(arg);
    } else if (arg == "--") {
      options_done = true;
    } else if (arg.size() == 2 && arg[1] >= '1' && arg[1] <= '5') {
      options.level = arg[1] - '0';
    } else if (arg == "--level" || arg.rfind("--level=", 0) == 0) {
      const char* value = nullptr;
      if (arg == "--level") {
        if (i + 1 >= argc) return Usage("--level needs a value 1..5");
        value = argv[++i];
      } else {
        // Skips the 8 characters of "--level=". An empty value such as "--level=" is then rejected
        // by ParseLevel.
        value = argv[i] + 8;
      }
      if (!ParseLevel(value, &options.level)) return Usage("--level takes 1..5");
    } else if (arg == "--store") {
      options.store = true;
    } else if (arg == "--solid") {
      options.solid = true;
    } else if (arg == "--audio" || arg.rfind("--audio=", 0) == 0) {
      std::string value;
      if (arg == "--audio") {
        if (i + 1 >= argc) return Usage("--audio needs auto, on or off");
        value = argv[++i];
      } else {
        // Skips the 8 characters of "--audio=", leaving the mode word.
        value = arg.substr(8);
      }
      if (value == "auto") options.audio = AUDIO_AUTO;
      else if (value == "on") options.audio = AUDIO_ON;
      else if (value == "off") options.audio = AUDIO_OFF;
      else return Usage("--audio takes auto, on or off");
    } else if (arg == "-q" || arg == "--quiet") {
      quiet = true;
    } else if (arg == "-v" || arg == "--verbose") {
      verbose = true;
    } else {
      return Usage(("unknown option '" + arg + "'").c_str());
    }
  }
  // The first operand is always the output archive, and every later one is an input root.
  if (operands.size() < 2) return Usage("needs an output archive and at least one path");
  const std::filesystem::path output(operands[0]);
  const std::vector<std::string> roots(operands.begin() + 1, operands.end());

  // Check the output's directory before the long work.
  std::error_code ec;
  // A bare name such as "out.rar" has an empty parent path, so the current directory is checked
  // instead.
  const std::filesystem::path parent = output.parent_path().empty() ? std::filesystem::path(".") : output.parent_path();
  if (!std::filesystem::is_directory(parent, ec)) {
    std::fprintf(stderr, "zelnar-pack create: %s: directory does not exist\n", parent.string().c_str());
    return EXIT_OUTPUT;
  }
  // This check refuses a directory as the target before any compression work is done.
  if (std::filesystem::is_directory(output, ec)) {
    std::fprintf(stderr, "zelnar-pack create: %s: is a directory\n", output.string().c_str());
    return EXIT_OUTPUT;
  }

  // Every file is read into one buffer: a solid archive is compressed straight from it.
  std::vector<ArchiveEntry> entries;
  std::vector<uint8_t> contents;
  std::string error;
  if (!CollectTree(roots, &entries, &error, &contents)) {
    std::fprintf(stderr, "zelnar-pack create: %s\n", error.c_str());
    return EXIT_INPUT;
  }

  ProgressLine line;
  // Progress is drawn only on an interactive stderr and never with --quiet, so redirected output
  // stays free of carriage returns.
  line.enabled = !quiet && StderrIsTerminal();
  options.progress = ShowProgress;
  options.progress_user = &line;
  CompressResult result = CompressEntries(entries, options);
  // Blanks the progress line with 60 spaces and returns to column 0 before any message or summary
  // is printed.
  if (line.enabled) std::fprintf(stderr, "\r%60s\r", "");
  if (!result.ok) {
    std::fprintf(stderr, "zelnar-pack create: %s\n", result.error.c_str());
    return EXIT_INPUT;
  }

  // Temporary file beside the output, then rename: readers never see a partial archive.
  const std::filesystem::path temporary = output.string() + ".tmp-zelnar-pack";
  // Mode "wb" truncates a temporary file left behind by an earlier failed run.
  FILE* out = std::fopen(temporary.string().c_str(), "wb");
  if (out == nullptr) {
    std::fprintf(stderr, "zelnar-pack create: %s: cannot create: %s\n", temporary.string().c_str(),
                 std::strerror(errno));
    return EXIT_OUTPUT;
  }
  const size_t written = std::fwrite(result.archive.data(), 1, result.archive.size(), out);
  // The fclose result is checked as well, since buffered bytes can fail to reach the disk only
  // when the file is closed.
  const bool closed = std::fclose(out) == 0;
  if (written != result.archive.size() || !closed) {
    // The temporary file is removed on failure, so neither a partial archive nor a stray temporary
    // file is left.
    std::remove(temporary.string().c_str());
    std::fprintf(stderr, "zelnar-pack create: %s: write failed\n", output.string().c_str());
    return EXIT_OUTPUT;
  }
  // The rename replaces an existing output file, which gives the "existing OUT.rar is replaced"
  // behaviour described in the usage text.
  std::filesystem::rename(temporary, output, ec);
  if (ec) {
    std::remove(temporary.string().c_str());
    std::fprintf(stderr, "zelnar-pack create: %s: %s\n", output.string().c_str(), ec.message().c_str());
    return EXIT_OUTPUT;
  }

  // The sizes are totalled in 64 bits, because the sum over many entries can exceed what one
  // entry's size holds.
  uint64_t unpacked = 0;
  for (const EntryReport& r : result.entries) {
    unpacked += r.unpacked;
    if (verbose)
      std::printf("%10u %10u  %s%s  %s\n", r.unpacked, r.packed, r.method == 0x30 ? "stored " : "packed ",
                  r.audio ? "audio" : "     ", r.name.c_str());
  }
  // The summary goes to stderr, so the verbose listing on stdout stays clean for piping.
  if (!quiet)
    std::fprintf(stderr, "zelnar-pack create: %s: %zu entries, %llu bytes in %zu bytes\n", output.string().c_str(),
                 result.entries.size(), static_cast<unsigned long long>(unpacked), result.archive.size());
  return EXIT_OK;
}

const Registration REGISTRATION(Command{"create", "compress files and directories into a RAR 2.0 archive", USAGE,
                                        RunCreate});
}  // namespace
