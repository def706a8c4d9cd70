// Compressor round trip under the fuzzer: any bytes (split into up to four entries,
// with level, solid and audio choice taken from the first byte) must compress into
// an archive that the installer's engine decodes back to the same sizes and CRCs.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "packer/archive_check.h"
#include "packer/compressor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t control = data[0];
  CompressOptions options;
  options.level = 1 + control % 5;
  options.solid = (control & 0x08) != 0;
  options.audio = (control & 0x10) ? AUDIO_ON : ((control & 0x20) ? AUDIO_OFF : AUDIO_AUTO);
  const int parts = 1 + (control >> 6);
  data += 1;
  size -= 1;
  std::vector<ArchiveEntry> entries;
  const size_t piece = size / static_cast<size_t>(parts);
  for (int i = 0; i < parts; ++i) {
    const size_t begin = piece * static_cast<size_t>(i), end = i + 1 == parts ? size : begin + piece;
    ArchiveEntry e;
    e.name = "e" + std::to_string(i);
    e.data.assign(data + begin, data + end);
    entries.push_back(std::move(e));
  }
  const CompressResult result = CompressEntries(entries, options);
  if (!result.ok) std::abort();
  char path[] = "/tmp/fuzz-compressor-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return 0;
  FILE* f = fdopen(fd, "wb");
  std::fwrite(result.archive.data(), 1, result.archive.size(), f);
  std::fclose(f);
  ArchiveCheck check;
  std::string error;
  const bool read = CheckArchiveFile(path, &check, &error);
  unlink(path);
  if (!read || check.failed != 0 || !check.errors.empty() || check.entries.size() != entries.size()) std::abort();
  return 0;
}
