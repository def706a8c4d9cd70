// zelnar-pack list: the entries of an archive or of an installer's archive section,
// one line each, read with the installer's own block scan (no data are decoded).
#include <cstdio>
#include <string>

#include "archive/listing.h"
#include "packer/archive_source.h"
#include "packer/command.h"

namespace {

// Sent to stderr when there is not exactly one operand or the operand starts with '-'.
const char USAGE[] =
    "usage: zelnar-pack list FILE\n"
    "\n"
    "Lists the entries of FILE, a RAR 2.0 archive or an installer image that carries\n"
    "one in its \"_RAR_\" section. For an image it first prints where the section lies\n"
    "and its byte sum (the value the installer checks). Then one line per entry:\n"
    "unpacked size, packed size, method, attributes, flags and name. Flags: dir\n"
    "(directory), solid (continues the previous entry), encrypted, and badver when\n"
    "the version needed to unpack is outside 13..20 (the installer stops there).\n"
    "\n"
    "exit status: 0 listed, 1 the archive holds a sub-block (the installer stops\n"
    "there), 2 wrong arguments, 3 FILE cannot be read or holds no archive\n";

// Filled by PrintEntry. While files plus directories is 0, no entry line has been printed yet.
struct ListTotals {
  int32_t files;        // file entries listed
  int32_t directories;  // directory entries listed
  int64_t unpacked;     // sum of unpacked sizes of files
  int64_t packed;       // sum of packed sizes of files
};

// For example, 0x30 gives "stored", 0x33 gives "m3", and 0x36 falls through to "0x36".
std::string MethodName(uint8_t method) {
  if (method == 0x30) return "stored";
  if (method >= 0x31 && method <= 0x35) return "m" + std::to_string(method - 0x30);
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", method);
  return text;
}

// Words are joined with commas, so a solid directory shows "dir,solid"; no flag at all shows "-".
// For example, unpack_version 29 adds "badver".
std::string FlagsText(const BlockHeader& b) {
  std::string flags;
  auto add = [&](const char* word) { flags += flags.empty() ? word : std::string(",") + word; };
  if (b.attributes & 0x10) add("dir");
  if (b.flags & 0x0010) add("solid");
  if (b.flags & 0x0004) add("encrypted");
  if (b.unpack_version < 13 || b.unpack_version > 20) add("badver");
  return flags.empty() ? "-" : flags;
}

void PrintColumnTitles() {
  std::printf("%10s %10s  %-6s  %-8s  %-16s %s\n", "size", "packed", "method", "attr", "flags", "name");
}

// Called by ListArchive for each entry. Column titles are printed lazily before the first entry,
// so an archive with no entries shows only the totals line. Directories are counted but add
// nothing to the byte sums.
bool PrintEntry(void* context, const BlockHeader& b, int32_t data_offset) {
  (void)data_offset;
  auto* totals = static_cast<ListTotals*>(context);
  if (totals->files + totals->directories == 0) PrintColumnTitles();
  const bool directory = (b.attributes & 0x10) != 0;
  if (directory) {
    ++totals->directories;
  } else {
    ++totals->files;
    totals->unpacked += b.unpacked_size;
    totals->packed += b.packed_size;
  }
  std::printf("%10u %10u  %-6s  %08X  %-16s %s\n", b.unpacked_size, b.packed_size, MethodName(b.method).c_str(),
              b.attributes, FlagsText(b).c_str(), b.name);
  return true;
}

int RunList(int argc, char** argv) {
  // Exactly one operand is accepted; any argument starting with '-' is treated as an option and
  // gets the usage text.
  if (argc != 2 || argv[1][0] == '-') {
    std::fputs(USAGE, stderr);
    return EXIT_USAGE;
  }
  const std::string path = argv[1];
  ArchiveSource source;
  FILE* stream = nullptr;
  std::string error;
  if (!OpenArchiveSource(path, &source, &stream, &error)) {
    std::fprintf(stderr, "zelnar-pack list: %s\n", error.c_str());
    return EXIT_INPUT;
  }
  // A short file only draws a warning; listing still goes on with whatever the section holds.
  if (source.in_image) {
    std::printf("installer image: section _RAR_ at offset 0x%X, size 0x%X (%d bytes), sum 0x%08X\n",
                static_cast<uint32_t>(source.offset), static_cast<uint32_t>(source.size), source.size,
                source.section_sum);
    if (source.summed < source.size) {
      std::printf("warning: the file ends %d bytes before the end of the section\n", source.size - source.summed);
    }
  }
  ListTotals totals{};
  MainHeader main{};
  const ListOutcome outcome = ListArchive(stream, PrintEntry, &totals, &main);
  // Closed before the outcome is examined, so every return path below has released the stream.
  std::fclose(stream);
  if (outcome == LIST_NOT_RAR) {
    std::fprintf(stderr, "zelnar-pack list: %s: not a RAR archive%s\n", path.c_str(),
                 source.in_image ? " in the _RAR_ section" : "");
    return EXIT_INPUT;
  }
  // The totals are printed for a sub-block outcome too, before exit status 1 is returned.
  std::printf("%d files, %d directories, %lld bytes, %lld packed%s\n", totals.files, totals.directories,
              static_cast<long long>(totals.unpacked), static_cast<long long>(totals.packed),
              (main.flags & 0x0008) ? ", solid archive" : "");
  if (outcome == LIST_SUBBLOCK) {
    std::fprintf(stderr, "zelnar-pack list: %s: a sub-block follows; the installer stops extracting there\n",
                 path.c_str());
    return EXIT_FAILURE_RESULT;
  }
  return EXIT_OK;
}

const Registration REGISTRATION({"list", "list the entries of an archive or installer", USAGE, RunList});

}  // namespace
