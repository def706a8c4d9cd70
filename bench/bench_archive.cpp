// Benchmarks of the archive side: the integrity sum over a 16 MiB section beside
// `cat FILE > /dev/null` on the same file, and the extraction of stored entries
// through the installer's own callbacks beside `tar -xf` of the same files. Each
// figure is the best of several runs, printed with the reference and their ratio.
// It reports and never fails on a time.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "bench/bench_support.h"
#include "frontend/state.h"
#include "workers/extraction_callbacks.h"
#include "workers/locate_archive.h"

namespace fs = std::filesystem;

namespace {

// ---- helpers -----------------------------------------------------------------------------

std::vector<uint8_t> Filler(size_t size, uint32_t seed) {
  // Shift-and-xor steps from a seed-derived start, keeping only the low byte of each state. Each
  // seed gives its own repeatable bytes that do not compress into a shortcut.
  std::vector<uint8_t> out(size);
  uint32_t x = seed * 2654435761u + 12345;
  for (size_t i = 0; i < size; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    out[i] = static_cast<uint8_t>(x);
  }
  return out;
}

// If the file cannot be opened, it is silently left unwritten. The timings that follow still run.
void WriteBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path.string().c_str(), "wb");
  if (f == nullptr) return;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// Writes the low width bytes of value, least significant first. For example, 0x8000 with width 2
// gives 00 80.
void Put(std::vector<uint8_t>& out, uint32_t value, int width) {
  for (int i = 0; i < width; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A stored, non-solid archive of the given files (header CRCs left zero: unchecked).
std::vector<uint8_t> StoredArchive(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& files) {
  std::vector<uint8_t> out = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};
  Put(out, 0, 2);
  out.push_back(0x73);
  Put(out, 0, 2);
  Put(out, 13, 2);
  Put(out, 0, 6);
  for (const auto& [name, data] : files) {
    Put(out, 0, 2);
    out.push_back(0x74);
    Put(out, 0x8000, 2);
    // The header length is 32 fixed bytes plus the name. The engine tests count headers the same
    // way, as 32 + name length.
    Put(out, static_cast<uint32_t>(32 + name.size()), 2);
    Put(out, static_cast<uint32_t>(data.size()), 4);
    Put(out, static_cast<uint32_t>(data.size()), 4);
    out.push_back(2);
    Put(out, 0, 4);
    Put(out, 0, 4);
    out.push_back(20);
    out.push_back(0x30);
    Put(out, static_cast<uint32_t>(name.size()), 2);
    Put(out, 0x20, 4);
    out.insert(out.end(), name.begin(), name.end());
    out.insert(out.end(), data.begin(), data.end());
  }
  return out;
}

// A reference time less its process start-up, kept above zero.
double Adjusted(double seconds, double start_up) {
  // Takes off the measured start-up, but never below 5% of the raw time. For example, 0.100 s with
  // 0.098 s of start-up gives 0.002 s, which is raised to 0.005 s.
  const double left = seconds - start_up;
  return left > seconds * 0.05 ? left : seconds * 0.05;
}

int32_t QuietProgress(void*, int32_t, int32_t, int32_t, int32_t, int32_t) { return 0; }

void PrintRow(const char* what, double ours_seconds, double reference_seconds, double mebibytes, const char* reference) {
  // MiB/s is mebibytes over seconds. The ratio is reference time over our time, so a value above 1
  // favours ours.
  std::printf("%-34s ours %8.1f MiB/s   %-22s %8.1f MiB/s   ratio %.2f\n", what, mebibytes / ours_seconds, reference,
              mebibytes / reference_seconds, reference_seconds / ours_seconds);
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 5;
  const fs::path dir = fs::temp_directory_path() / ("zelnar-bench-archive-" + std::to_string(std::rand()));
  fs::create_directories(dir);
  std::printf("best of %d runs; references without their process start-up;\n"
              "ratio = reference time / our time (above 1: we are faster)\n",
              runs);

  // ---- integrity sum ----------------------------------------------------------------------
  constexpr int32_t SECTION_BYTES = 16 * 1024 * 1024;
  const fs::path image = dir / "section.bin";
  WriteBytes(image, Filler(SECTION_BYTES, 1));
  // The volatile sink receives every sum, so the summing work is kept. The exit status at the end
  // reads it too.
  volatile uint32_t sink = 0;
  const double sum_seconds = BestSeconds(runs, [&] {
    FILE* f = std::fopen(image.string().c_str(), "rb");
    int32_t total = 0;
    sink = sink + SumArchiveBytes(f, SECTION_BYTES, nullptr, nullptr, &total);
    std::fclose(f);
  });
  const std::string cat = "cat '" + image.string() + "' > /dev/null";
  const double cat_seconds = BestSeconds(runs, [&] {
    if (std::system(cat.c_str()) != 0) std::fprintf(stderr, "cat failed\n");
  });
  // The reference runs in a child process: its start-up is measured on an empty
  // input and taken off, so the ratio compares reading and nothing else.
  const double cat_start = BestSeconds(runs, [] {
    if (std::system("cat /dev/null > /dev/null") != 0) std::fprintf(stderr, "cat failed\n");
  });
  PrintRow("integrity sum, 16 MiB section", sum_seconds, Adjusted(cat_seconds, cat_start), 16.0, "cat > /dev/null");

  // ---- stored extraction ---------------------------------------------------------------------
  std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
  size_t total_bytes = 0;
  for (int i = 0; i < 64; ++i) {
    // Sizes grow by 16384 per file. i = 0 gives 4096 bytes and i = 63 gives 1036288, for 33292288
    // bytes in total, about 31.75 MiB.
    const size_t size = 4096 + static_cast<size_t>(i) * 16384;  // 4 KiB to about 1 MiB
    // The archive names use backslashes and spread the files over eight directories, d0 to d7.
    files.emplace_back("zelnar\\d" + std::to_string(i % 8) + "\\f" + std::to_string(i) + ".bin",
                       Filler(size, static_cast<uint32_t>(i + 2)));
    total_bytes += size;
  }
  const fs::path archive = dir / "stored.rar";
  WriteBytes(archive, StoredArchive(files));
  const fs::path source = dir / "source";
  for (const auto& [name, data] : files) {
    std::string relative = name;
    // Backslashes become slashes, so the source tree handed to tar holds the same files at the
    // same relative paths.
    for (char& c : relative) c = c == '\\' ? '/' : c;
    fs::create_directories((source / relative).parent_path());
    WriteBytes(source / relative, data);
  }
  const std::string make_tar = "tar -cf '" + (dir / "stored.tar").string() + "' -C '" + source.string() + "' zelnar";
  if (std::system(make_tar.c_str()) != 0) std::fprintf(stderr, "tar -c failed\n");

  auto state = std::make_unique<InstallerState>();
  // The whole state is zeroed before InitLock, so every field starts at zero.
  std::memset(static_cast<void*>(state.get()), 0, sizeof(InstallerState));
  InitLock(&state->lock);
  const fs::path ours_out = dir / "ours";
  const double ours_seconds = BestSeconds(runs, [&] {
    // Each run starts from an empty output directory, so every run writes all the files again.
    fs::remove_all(ours_out);
    fs::create_directories(ours_out);
    CopyString(state->game_dir, TEXT_CAPACITY, ours_out.string().c_str());
    // There is no fclose: ExtractArchive takes ownership of the stream, as the engine tests
    // require on every path.
    ExtractArchive(std::fopen(archive.string().c_str(), "rb"), QuietProgress, installer::EntryCallback, state.get());
  });
  const fs::path tar_out = dir / "tar";
  const std::string extract_tar = "tar -xf '" + (dir / "stored.tar").string() + "' -C '" + tar_out.string() + "'";
  const double tar_seconds = BestSeconds(runs, [&] {
    fs::remove_all(tar_out);
    fs::create_directories(tar_out);
    if (std::system(extract_tar.c_str()) != 0) std::fprintf(stderr, "tar -x failed\n");
  });
  const fs::path empty_tar = dir / "empty.tar";
  // An empty tar archive measures tar's start-up, as `cat /dev/null` does for cat.
  const std::string make_empty = "tar -cf '" + empty_tar.string() + "' -T /dev/null";
  if (std::system(make_empty.c_str()) != 0) std::fprintf(stderr, "tar -c failed\n");
  const std::string extract_empty = "tar -xf '" + empty_tar.string() + "' -C '" + tar_out.string() + "'";
  const double tar_start = BestSeconds(runs, [&] {
    if (std::system(extract_empty.c_str()) != 0) std::fprintf(stderr, "tar -x failed\n");
  });
  // An error reported by the extraction is printed, but the timing row is still shown.
  if (state->error_text[0] != '\0') std::printf("extraction reported: %s\n", state->error_text);
  char label[64];
  std::snprintf(label, sizeof label, "stored extraction, %zu files %.0f MiB", files.size(),
                static_cast<double>(total_bytes) / 1048576.0);
  PrintRow(label, ours_seconds, Adjusted(tar_seconds, tar_start), static_cast<double>(total_bytes) / 1048576.0, "tar -xf");

  fs::remove_all(dir);
  // The exit status depends on sink, so the computed sums are used.
  return sink == 0xFFFFFFFFu ? 1 : 0;
}
