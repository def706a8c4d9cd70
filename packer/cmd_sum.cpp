// zelnar-pack sum: the integrity check's figure for an installer image (the signed
// byte sum over the "_RAR_" section's raw data) and whether the image's own
// settings block expects it.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "packer/command.h"
#include "packer/pe_image.h"

namespace {

// The usage text is also the --help text given to the registration below.
const char kUsage[] =
    "usage: zelnar-pack sum FILE\n"
    "\n"
    "Prints the archive sum the installer checks at start: each byte of the \"_RAR_\"\n"
    "section's raw data taken as a signed 8-bit value, added into a 32-bit total; in\n"
    "hex and decimal. For an image with a settings block it also says whether the\n"
    "expected sum stored there matches. For a plain archive, the sum of the whole file.\n"
    "\n"
    "exit status: 0 done (and matching), 1 the stored sum does not match, 2 wrong\n"
    "arguments, 3 the file cannot be read or is not an image or archive\n";

int RunSum(int argc, char** argv) {
  if (argc != 2 || argv[1][0] == '-') {
    std::fprintf(stderr, "%s", kUsage);
    return EXIT_USAGE;
  }
  const std::string path = argv[1];
  std::vector<uint8_t> bytes;
  std::string error;
  if (!ReadWholeFile(path, &bytes, &error)) {
    std::fprintf(stderr, "zelnar-pack sum: %s\n", error.c_str());
    return EXIT_INPUT;
  }
  // Without the "MZ" signature the file is treated as a bare archive. It is accepted only if it
  // carries the archive marker, and then the whole file is summed.
  if (!(bytes.size() >= 2 && bytes[0] == 'M' && bytes[1] == 'Z')) {
    if (!HasArchiveMarker(bytes.data(), bytes.size())) {
      std::fprintf(stderr, "zelnar-pack sum: %s: neither an installer image nor a RAR archive\n", path.c_str());
      return EXIT_INPUT;
    }
    // Each byte counts as a signed value, so the bytes 0x01 0xFF add 1 and -1 for a sum of 0.
    const uint32_t sum = SignedByteSum(bytes.data(), bytes.size());
    std::printf("%s: plain archive, %zu bytes\nsum 0x%08X (%u)\n", path.c_str(), bytes.size(), sum, sum);
    return EXIT_OK;
  }
  auto layout = std::make_unique<ImageLayout>();
  // ParsePeImage fills the layout; a parse failure exits 3 with the parser's message.
  if (!ParsePeImage(bytes.data(), bytes.size(), layout.get(), &error)) {
    std::fprintf(stderr, "zelnar-pack sum: %s: %s\n", path.c_str(), error.c_str());
    return EXIT_INPUT;
  }
  const int32_t index = ArchiveSectionIndex(*layout);
  // A negative index means the image has no section named _RAR_, which exits 3.
  if (index < 0) {
    std::fprintf(stderr, "zelnar-pack sum: %s: no archive section (_RAR_)\n", path.c_str());
    return EXIT_INPUT;
  }
  const ImageSection& s = layout->sections[index];
  // Only the section's raw data is summed, starting at raw_offset for raw_size bytes of the file
  // as read. Headers and other sections do not count.
  const uint32_t sum = SignedByteSum(bytes.data() + s.raw_offset, s.raw_size);
  std::printf("%s: archive section _RAR_ at offset 0x%X, %u bytes\nsum 0x%08X (%u)\n", path.c_str(), s.raw_offset,
              s.raw_size, sum, sum);
  std::string why;
  // FindSettingsBlock returns the block's file offset, or a negative value with the reason in why.
  // A missing block is not a failure and exits 0.
  const int64_t at = FindSettingsBlock(bytes.data(), bytes.size(), *layout, &why);
  if (at < 0) {
    std::printf("settings block: none found (%s)\n", why.c_str());
    return EXIT_OK;
  }
  BuildSettings settings{};
  // The offset is non-negative here, so the cast to size_t keeps its value.
  ReadSettingsBlock(bytes.data(), static_cast<size_t>(at), &settings);
  const bool match = settings.expected_archive_sum == sum;
  std::printf("settings block: expects 0x%08X: %s\n", settings.expected_archive_sum,
              match ? "matches" : "DOES NOT MATCH (the installer will call its archive corrupt)");
  // A mismatch exits 1, the code for work that ran and found a failure, kept apart from 3 for
  // unreadable input.
  return match ? EXIT_OK : EXIT_FAILURE_RESULT;
}

const Registration kRegistration({"sum", "print the archive sum of an installer image", kUsage, RunSum});

}  // namespace
