// libFuzzer target: the installer builder's reading of a stub it is given, from the
// header walk and the settings block search to the finished image. Whatever the
// bytes, it must refuse or succeed without reading outside them, and a success
// must yield an image its own walk reads back with the archive as last section.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "packer/pe_image.h"

namespace {
const std::vector<uint8_t>& TinyArchive() {
  // Marker, a 13-byte main header and no blocks: enough for the builder.
  static const std::vector<uint8_t> archive = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00, 0x00, 0x00, 0x73,
                                               0x00, 0x00, 0x0D, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  return archive;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto layout = std::make_unique<ImageLayout>();
  std::string error;
  if (ParsePeImage(data, size, layout.get(), &error)) {
    ArchiveSectionIndex(*layout);
    const int64_t at = FindSettingsBlock(data, size, *layout, &error);
    if (at >= 0) {
      BuildSettings settings{};
      ReadSettingsBlock(data, static_cast<size_t>(at), &settings);
    }
  }
  const std::vector<uint8_t> stub(data, data + size);
  std::vector<uint8_t> image;
  InstallerImageInfo info{};
  InstallerOptions options;
  options.server_host = "fuzz.example";
  if (BuildInstallerImage(stub, TinyArchive(), options, &image, &info, &error)) {
    auto again = std::make_unique<ImageLayout>();
    if (!ParsePeImage(image.data(), image.size(), again.get(), &error)) std::abort();
    if (ArchiveSectionIndex(*again) != again->section_count - 1) std::abort();
    if (static_cast<size_t>(info.archive_offset) + info.archive_size != image.size()) std::abort();
    if (SignedByteSum(image.data() + info.archive_offset, info.archive_size) != info.archive_sum) std::abort();
  }
  return 0;
}
