// zelnar-pack test: decodes every entry of an archive or installer with the
// installer's own engine and compares it with the CRC-32 stored in its block.
#include <cstdio>
#include <string>

#include "packer/archive_check.h"
#include "packer/command.h"

namespace {

// The usage text is also the --help text handed to the registration below.
const char kUsage[] =
    "usage: zelnar-pack test FILE\n"
    "\n"
    "Decodes every entry of FILE (a RAR archive, or an installer carrying one in its\n"
    "\"_RAR_\" section) with the installer's decoder and compares the data with the\n"
    "size and CRC-32 stored for the entry. Lists each entry as OK or FAILED, then a\n"
    "summary.\n"
    "\n"
    "exit status: 0 all entries OK, 1 an entry failed or the engine reported an\n"
    "error, 2 wrong arguments, 3 the file cannot be read or holds no archive\n";

int RunTest(int argc, char** argv) {
  if (argc != 2 || argv[1][0] == '-') {
    std::fprintf(stderr, "%s", kUsage);
    return EXIT_USAGE;
  }
  ArchiveCheck check;
  std::string error;
  // A false return means the file could not be read or held no archive (exit 3). Bad entries are
  // not reported here; they are recorded inside check.
  if (!CheckArchiveFile(argv[1], &check, &error)) {
    std::fprintf(stderr, "zelnar-pack test: %s\n", error.c_str());
    return EXIT_INPUT;
  }
  std::printf("testing %s%s\n", argv[1], check.in_image ? " (installer image)" : "");
  int32_t files = 0, directories = 0;
  for (const EntryCheck& e : check.entries) {
    // Directory entries are listed but counted separately and never judged OK or failed.
    if (e.directory) {
      ++directories;
      std::printf("  dir     %s\n", e.name.c_str());
      continue;
    }
    ++files;
    if (e.ok) {
      std::printf("  OK      %s\n", e.name.c_str());
    } else {
      std::printf("  FAILED  %s: %s\n", e.name.c_str(), e.problem.c_str());
    }
  }
  for (const std::string& message : check.errors) std::printf("  error: %s\n", message.c_str());
  // The OK figure is derived as files minus check.failed rather than counted in the loop above.
  std::printf("%d files, %d directories: %d OK, %d failed%s\n", files, directories, files - check.failed,
              check.failed, check.errors.empty() ? "" : ", with errors");
  // Success needs both zero failed entries and no engine error. For example, every entry OK but
  // one engine message still exits 1.
  return check.failed == 0 && check.errors.empty() ? EXIT_OK : EXIT_FAILURE_RESULT;
}

// The static object registers the subcommand under the word "test".
const Registration kRegistration({"test", "decode every entry and compare it with its CRC-32", kUsage, RunTest});

}  // namespace
