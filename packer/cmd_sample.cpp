// zelnar-pack sample: writes the generated sample modification, the main job's
// default payload and the benchmarks' corpus.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "packer/command.h"
#include "packer/sample_mod.h"

namespace {

// Also passed to the registration as the --help text, and appended to each argument error below.
const char kUsage[] =
    "usage: zelnar-pack sample DIR [--seed N] [--force]\n"
    "\n"
    "Writes the sample modification into DIR: about 16 MB in 30 files and 4\n"
    "directories (zelnar with documents, configuration, .pk3 packages and WAV sounds,\n"
    "and _optional with configuration for the game directory). The same seed always\n"
    "gives the same bytes.\n"
    "\n"
    "options:\n"
    "  --seed N   seed of the generator (default 1999)\n"
    "  --force    replace DIR when it exists and is not empty\n"
    "\n"
    "exit status: 0 done, 2 wrong arguments, 4 DIR cannot be written\n";

int RunSample(int argc, char** argv) {
  std::string dir;
  uint32_t seed = SAMPLE_DEFAULT_SEED;
  bool force = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--force") {
      force = true;
    } else if (arg == "--seed" && i + 1 < argc) {
      char* end = nullptr;
      // Base 0 lets strtoull read decimal, 0x-prefixed hex or 0-prefixed octal, so "--seed 0x10"
      // gives 16 and "--seed 010" gives 8.
      const unsigned long long v = std::strtoull(argv[++i], &end, 0);
      // This rejects an empty value, a leading minus (which strtoull would otherwise wrap to a
      // huge number), trailing characters such as "12x", and anything above 4294967295.
      if (*argv[i] == 0 || *argv[i] == '-' || *end != 0 || v > 0xFFFFFFFFull) {
        std::fprintf(stderr, "zelnar-pack sample: --seed '%s' is not a 32-bit number\n", argv[i]);
        return EXIT_USAGE;
      }
      seed = static_cast<uint32_t>(v);
    } else if (arg.size() > 1 && arg[0] == '-') {
      std::fprintf(stderr, "zelnar-pack sample: unknown or incomplete option %s\n%s", arg.c_str(), kUsage);
      return EXIT_USAGE;
    } else if (dir.empty()) {
      dir = arg;
    } else {
      std::fprintf(stderr, "zelnar-pack sample: one DIR only\n%s", kUsage);
      return EXIT_USAGE;
    }
  }
  if (dir.empty()) {
    std::fprintf(stderr, "%s", kUsage);
    return EXIT_USAGE;
  }
  uint64_t total = 0;
  size_t files = 0;
  std::string error;
  // The writer fills total and files, and any failure exits 4 with the writer's message.
  if (!WriteSampleMod(dir, seed, force, &total, &files, &error)) {
    std::fprintf(stderr, "zelnar-pack sample: %s\n", error.c_str());
    return EXIT_OUTPUT;
  }
  // The directory count comes from SampleDirectories() rather than from the writer.
  std::printf("%s: sample mod (seed %u), %llu bytes in %zu files and %zu directories\n", dir.c_str(), seed,
              static_cast<unsigned long long>(total), files, SampleDirectories().size());
  return EXIT_OK;
}

const Registration kRegistration({"sample", "write the generated sample mod", kUsage, RunSample});

}  // namespace
