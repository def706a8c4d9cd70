// zelnar-pack manifest-sum: the sum the installer's update check forms from an
// update manifest, computed by the check's own evaluation so the two cannot drift.
#include <cstdio>
#include <string>
#include <vector>

#include "online/update_check.h"
#include "packer/command.h"
#include "packer/pe_image.h"

namespace {

// The usage text is also handed to the registration below as the --help text, and it is printed
// whenever the arguments are wrong.
const char kUsage[] =
    "usage: zelnar-pack manifest-sum FILE\n"
    "\n"
    "Prints the sum that the installer's update check computes from the update\n"
    "manifest FILE (the values of its first ten file lines), in hex and decimal: the\n"
    "value to build into the installer as its expected manifest sum\n"
    "(zelnar-pack installer --manifest-sum, or --manifest FILE directly).\n"
    "\n"
    "exit status: 0 done, 2 wrong arguments, 3 the file cannot be read\n";

int RunManifestSum(int argc, char** argv) {
  // Exactly one argument is accepted. An argument starting with '-' is taken as an option rather
  // than a file name, so it gets the usage text and exit status 2.
  if (argc != 2 || argv[1][0] == '-') {
    std::fprintf(stderr, "%s", kUsage);
    return EXIT_USAGE;
  }
  std::vector<uint8_t> body;
  std::string error;
  if (!ReadWholeFile(argv[1], &body, &error)) {
    std::fprintf(stderr, "zelnar-pack manifest-sum: %s\n", error.c_str());
    return EXIT_INPUT;
  }
  // The cap keeps the size within int32_t, which the length cast below and both manifest calls
  // take.
  if (body.size() > 0x7FFFFFFF) {
    std::fprintf(stderr, "zelnar-pack manifest-sum: %s: too large for a manifest\n", argv[1]);
    return EXIT_INPUT;
  }
  const auto* text = reinterpret_cast<const char*>(body.data());
  const auto length = static_cast<int32_t>(body.size());
  ManifestRecord record{};
  // The record only supplies the count printed below. The sum comes from a separate call on the
  // same text and length.
  ReadManifest(text, length, &record);
  const uint32_t sum = ManifestSum(text, length);
  std::printf("%s: %d file line%s counted\nmanifest sum 0x%08X (%u)\n", argv[1], record.count,
              record.count == 1 ? "" : "s", sum, sum);
  // A zero count still exits 0; the note warns that the sum covers no file lines.
  if (record.count == 0) std::printf("note: no file lines in a FILES section were found\n");
  return EXIT_OK;
}

// The static object registers the subcommand under the word typed after zelnar-pack.
const Registration kRegistration({"manifest-sum", "print the update check's sum of a manifest", kUsage,
                                  RunManifestSum});

}  // namespace
