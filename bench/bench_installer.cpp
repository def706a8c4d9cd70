// The maintainers' side on the sample mod, each figure beside a reference measured
// in the same run: building the installer image (stub plus stored archive) against
// a bare concatenation of the same bytes, and the entry-by-entry check (copy
// of a stored archive through the engine, temporary files and CRC-32) against a
// CRC-32 over the unpacked files alone.
// Prints the figures and their ratios; fails only when the check finds a fault.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "packer/archive_check.h"
#include "packer/compressor.h"
#include "packer/crc32.h"
#include "packer/pe_image.h"
#include "packer/sample_mod.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A PE32 stub of one 64 KiB data section holding a settings block, shaped like the
// front end's: 512-byte file alignment, 4 KiB section alignment.
std::vector<uint8_t> MakeStub() {
  std::vector<uint8_t> b(512 + 65536, 0);
  b[0] = 'M';
  b[1] = 'Z';
  Put32(b, 60, 0x80);
  std::memcpy(&b[0x80], "PE\0\0", 4);
  Put32(b, 0x84, 0x014C | (1u << 16));   // i386, one section
  Put32(b, 0x94, 224 | (0x0102u << 16));  // optional header size, characteristics
  const size_t opt = 0x98;
  Put32(b, opt, 0x10B);
  Put32(b, opt + 32, 0x1000);
  Put32(b, opt + 36, 0x200);
  Put32(b, opt + 56, 0x1000 + 0x10000);
  Put32(b, opt + 60, 512);
  Put32(b, opt + 92, 16);
  const size_t section = opt + 224;
  std::memcpy(&b[section], ".data", 5);
  Put32(b, section + 8, 65536);
  Put32(b, section + 12, 0x1000);
  Put32(b, section + 16, 65536);
  Put32(b, section + 20, 512);
  Put32(b, section + 36, 0xC0000040);
  BuildSettings s{};
  std::memcpy(s.marker, SETTINGS_MARKER, sizeof SETTINGS_MARKER);
  s.version = SETTINGS_VERSION;
  std::memcpy(&b[512 + 4096], &s, sizeof s);
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 5;
  if (argc > 1) rounds = std::max(1, std::atoi(argv[1]));
  std::printf("bench_installer: sample mod, %d rounds, medians; ratio = reference time / our time (above 1: ours is "
              "faster)\n",
              rounds);

  const std::vector<SampleFile> sample = MakeSampleMod(SAMPLE_DEFAULT_SEED);
  std::vector<ArchiveEntry> entries;
  uint64_t unpacked = 0;
  for (const SampleFile& f : sample) {
    std::string name = f.path;
    std::replace(name.begin(), name.end(), '/', '\\');
    entries.push_back({name, f.bytes});
    unpacked += f.bytes.size();
  }
  CompressOptions store;
  store.store = true;  // the builder's cost does not depend on how the data were packed
  const CompressResult stored = CompressEntries(entries, store);
  if (!stored.ok) {
    std::fprintf(stderr, "bench_installer: %s\n", stored.error.c_str());
    return 1;
  }
  const std::vector<uint8_t> stub = MakeStub();

  std::vector<double> ours, reference;
  std::vector<uint8_t> image;
  for (int r = 0; r < rounds; ++r) {
    Clock::time_point t = Clock::now();
    InstallerImageInfo info{};
    std::string error;
    if (!BuildInstallerImage(stub, stored.archive, {}, &image, &info, &error)) {
      std::fprintf(stderr, "bench_installer: %s\n", error.c_str());
      return 1;
    }
    ours.push_back(Seconds(t));
    t = Clock::now();
    std::vector<uint8_t> joined;
    joined.reserve(stub.size() + stored.archive.size());
    joined.assign(stub.begin(), stub.end());
    joined.insert(joined.end(), stored.archive.begin(), stored.archive.end());
    reference.push_back(Seconds(t));
    if (joined.size() > image.size()) return 1;  // keeps the copy from being optimised away
  }
  const double mb = static_cast<double>(image.size()) / 1e6;
  std::printf("build image (%.1f MB):   ours %7.1f MB/s   reference (one copy)    %7.1f MB/s   ratio %.2f\n", mb,
              mb / Median(ours), mb / Median(reference), Median(reference) / Median(ours));

  const std::string path = (std::filesystem::temp_directory_path() / "zelnar-bench-installer.exe").string();
  std::string error;
  if (!ReplaceFileWithBytes(path, image, &error)) {
    std::fprintf(stderr, "bench_installer: %s\n", error.c_str());
    return 1;
  }
  ours.clear();
  reference.clear();
  int failed = 0;
  for (int r = 0; r < rounds; ++r) {
    Clock::time_point t = Clock::now();
    ArchiveCheck check;
    if (!CheckArchiveFile(path, &check, &error)) {
      std::fprintf(stderr, "bench_installer: %s\n", error.c_str());
      return 1;
    }
    ours.push_back(Seconds(t));
    failed += check.failed + static_cast<int>(check.errors.size());
    t = Clock::now();
    uint32_t crc = 0;
    for (const SampleFile& f : sample) crc ^= Crc32(f.bytes.data(), f.bytes.size());
    reference.push_back(Seconds(t));
    if (crc == 0x12345678) std::printf(" ");  // keeps the sums from being optimised away
  }
  std::filesystem::remove(path);
  const double umb = static_cast<double>(unpacked) / 1e6;
  std::printf("check entries (%.1f MB): ours %7.1f MB/s   reference (CRC-32 only)  %7.1f MB/s   ratio %.2f\n", umb,
              umb / Median(ours), umb / Median(reference), Median(reference) / Median(ours));
  if (failed != 0) {
    std::fprintf(stderr, "bench_installer: the check reported %d failures\n", failed);
    return 1;
  }
  return 0;
}
