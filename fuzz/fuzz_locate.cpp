// libFuzzer target: the installer's walk of its own image headers to the archive
// section, on arbitrary bytes written to a temporary file, then the integrity sum
// over whatever section it found (bounded, so huge declared sizes stay cheap).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "frontend/state.h"
#include "workers/locate_archive.h"

namespace {
// The image lives in memory-backed /dev/shm when there is one: a file is written
// per input, and a disk-backed one costs a tenth of the speed.
const std::string& ImagePath() {
  static const std::string path = [] {
    for (const char* pattern : {"/dev/shm/zelnar-fuzz-locate-XXXXXX", "/tmp/zelnar-fuzz-locate-XXXXXX"}) {
      std::string name = pattern;
      const int fd = mkstemp(name.data());
      if (fd < 0) continue;
      close(fd);
      static std::string removed_at_exit;
      removed_at_exit = name;
      std::atexit([] { unlink(removed_at_exit.c_str()); });
      return name;
    }
    return std::string("/tmp/zelnar-fuzz-locate");
  }();
  return path;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Inputs with an odd first byte get a DOS header and NT signature that point at
  // each other, so the fuzzer spends its time on the file header and section table.
  std::vector<uint8_t> image(data, data + size);
  if (size > 0 && (data[0] & 1) != 0) {
    if (image.size() < 68) image.resize(68, 0);
    image[0] = 'M';
    image[1] = 'Z';
    const uint8_t nt_at_64[8] = {64, 0, 0, 0, 'P', 'E', 0, 0};
    std::memcpy(&image[60], nt_at_64, sizeof nt_at_64);
  }
  FILE* file = std::fopen(ImagePath().c_str(), "wb");
  if (file == nullptr) return 0;
  std::fwrite(image.data(), 1, image.size(), file);
  std::fclose(file);

  static InstallerState state;
  state = InstallerState{};
  const std::string command_line = "\"" + ImagePath() + "\" -x";
  const char* failure = LocateArchive(&state, command_line.c_str());
  if (failure != nullptr) return 0;
  FILE* section = std::fopen(state.exe_path, "rb");
  if (section == nullptr) return 0;
  if (std::fseek(section, state.archive_offset, SEEK_SET) == 0) {
    int32_t total = 0;
    const int32_t size_limit = state.archive_size < (1 << 16) ? state.archive_size : (1 << 16);
    SumArchiveBytes(section, size_limit, nullptr, nullptr, &total);
    // The sum never reads more than it was asked for, and nothing for a size of 0 or less.
    if (total < 0 || total > (size_limit > 0 ? size_limit : 0)) std::abort();
  }
  std::fclose(section);
  return 0;
}
