// Decoder throughput beside `gzip -d` on the same content, measured in one run.
// The corpus is the sample modification, each file compressed on its own by the
// project's compressor (LZ and audio blocks as it chooses) and by gzip -6; both
// decoders write to /dev/null. Prints both figures and their ratio; never fails
// on a time, only when the decoder's output differs from the original.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "archive/extraction.h"
#include "packer/compressor.h"
#include "packer/sample_mod.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Corpus {
  std::vector<std::vector<uint8_t>> originals;  // each sample file
  std::vector<std::vector<uint8_t>> packed;     // its compressed data area
};

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// Decodes every entry from packed_path (the entries' data areas one after the
// other) into out, the way the driver hands them over. Returns bytes written.
int64_t DecodeAll(const Corpus& corpus, const std::string& packed_path, FILE* out, ExtractionContext* c,
                  uint8_t* window) {
  std::memset(static_cast<void*>(c), 0, sizeof *c);
  c->reader.stream = std::fopen(packed_path.c_str(), "rb");
  if (c->reader.stream == nullptr) return -1;
  c->progress_cb = [](void*, int32_t, int32_t, int32_t, int32_t, int32_t) -> int32_t { return 0; };
  for (size_t i = 0; i < corpus.packed.size(); ++i) {
    c->packed_left = static_cast<int32_t>(corpus.packed[i].size());
    c->unpacked_left = static_cast<int32_t>(corpus.originals[i].size());
    c->output = out;
    c->reader.block.flags = BLOCK_FLAG_HAS_DATA;
    DecodeEntry(c, window);
  }
  std::fclose(c->reader.stream);
  return c->total_written;
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

// Best time of rounds for our decoder and for gzip -d over one corpus.
struct Timing {
  double ours = 1e30;
  double theirs = 1e30;
};

Timing TimeBoth(const Corpus& corpus, const std::string& packed_path, const std::string& gz_path, int rounds,
                ExtractionContext* context, uint8_t* window) {
  Timing t;
  const std::string gunzip_cmd = "gzip -d -c '" + gz_path + "' > /dev/null";
  for (int r = 0; r < rounds; ++r) {
    FILE* sink = std::fopen("/dev/null", "wb");
    const auto start = Clock::now();
    DecodeAll(corpus, packed_path, sink, context, window);
    t.ours = std::min(t.ours, Seconds(start));
    std::fclose(sink);
    const auto gstart = Clock::now();
    if (std::system(gunzip_cmd.c_str()) != 0) return Timing{};
    t.theirs = std::min(t.theirs, Seconds(gstart));
  }
  return t;
}

// Writes the corpus's packed data and its plain bytes gzipped under stem.
bool WriteCorpus(const Corpus& corpus, const std::string& stem) {
  std::vector<uint8_t> packed;
  std::vector<uint8_t> plain;
  for (size_t i = 0; i < corpus.packed.size(); ++i) {
    packed.insert(packed.end(), corpus.packed[i].begin(), corpus.packed[i].end());
    plain.insert(plain.end(), corpus.originals[i].begin(), corpus.originals[i].end());
  }
  if (!WriteFile(stem + ".packed", packed) || !WriteFile(stem + ".plain", plain)) return false;
  const std::string gzip_cmd = "gzip -6 -c '" + stem + ".plain' > '" + stem + ".plain.gz'";
  return std::system(gzip_cmd.c_str()) == 0;
}

size_t PlainBytes(const Corpus& corpus) {
  size_t n = 0;
  for (const auto& o : corpus.originals) n += o.size();
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 5;
  if (argc > 1) rounds = std::max(1, std::atoi(argv[1]));
  const auto dir = std::filesystem::temp_directory_path() / ("zelnar-bench-decoder-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string packed_path = (dir / "packed.bin").string();
  const std::string plain_path = (dir / "plain.bin").string();
  const std::string gz_path = plain_path + ".gz";

  // ---- corpus ------------------------------------------------------------------
  Corpus corpus;
  std::vector<uint8_t> all_packed;
  std::vector<uint8_t> all_plain;
  for (SampleFile& f : MakeSampleMod(SAMPLE_DEFAULT_SEED)) {
    std::vector<uint8_t> packed = CompressBlockData(f.bytes.data(), f.bytes.size(), COMPRESS_LEVEL_DEFAULT, AUDIO_AUTO);
    all_packed.insert(all_packed.end(), packed.begin(), packed.end());
    all_plain.insert(all_plain.end(), f.bytes.begin(), f.bytes.end());
    corpus.packed.push_back(std::move(packed));
    corpus.originals.push_back(std::move(f.bytes));
  }
  if (!WriteFile(packed_path, all_packed) || !WriteFile(plain_path, all_plain)) {
    std::fprintf(stderr, "bench_decoder: cannot write to %s\n", dir.string().c_str());
    return 2;
  }
  const std::string gzip_cmd = "gzip -6 -c '" + plain_path + "' > '" + gz_path + "'";
  if (std::system(gzip_cmd.c_str()) != 0) {
    std::fprintf(stderr, "bench_decoder: gzip not available\n");
    return 2;
  }
  const auto gz_size = std::filesystem::file_size(gz_path);

  // ---- correctness: every entry decodes to its original --------------------------
  std::unique_ptr<ExtractionContext> context(new ExtractionContext());
  std::vector<uint8_t> window(WORK_BUFFER_BYTES);
  {
    const std::string check_path = (dir / "check.bin").string();
    FILE* out = std::fopen(check_path.c_str(), "w+b");
    if (out == nullptr || DecodeAll(corpus, packed_path, out, context.get(), window.data()) < 0) return 2;
    std::fclose(out);
    FILE* in = std::fopen(check_path.c_str(), "rb");
    std::vector<uint8_t> decoded(all_plain.size() + 1);
    const size_t got = std::fread(decoded.data(), 1, decoded.size(), in);
    std::fclose(in);
    decoded.resize(got);
    if (decoded != all_plain) {
      std::fprintf(stderr, "bench_decoder: MISMATCH: the decoder's output differs from the original\n");
      return 1;
    }
  }

  // ---- timing: best of rounds, ours and gzip's, interleaved -----------------------
  const Timing all = TimeBoth(corpus, packed_path, gz_path, rounds, context.get(), window.data());
  if (all.ours >= 1e30) return 2;
  // The same split by the kind of each entry's first block (the first packed bit).
  Corpus kinds[2];
  for (size_t i = 0; i < corpus.packed.size(); ++i) {
    const int audio = !corpus.packed[i].empty() && (corpus.packed[i][0] & 0x80) != 0 ? 1 : 0;
    kinds[audio].packed.push_back(corpus.packed[i]);
    kinds[audio].originals.push_back(corpus.originals[i]);
  }
  Timing by_kind[2];
  for (int k = 0; k < 2; ++k) {
    const std::string stem = (dir / (k == 1 ? "audio" : "lz")).string();
    if (kinds[k].packed.empty() || !WriteCorpus(kinds[k], stem)) continue;
    by_kind[k] = TimeBoth(kinds[k], stem + ".packed", stem + ".plain.gz", rounds, context.get(), window.data());
  }
  std::filesystem::remove_all(dir);

  const double mb = static_cast<double>(all_plain.size()) / 1e6;
  std::printf("corpus: sample mod, %zu files, %.1f MB; packed %.1f MB (ours), %.1f MB (gzip -6)\n",
              corpus.originals.size(), mb, static_cast<double>(all_packed.size()) / 1e6,
              static_cast<double>(gz_size) / 1e6);
  for (int k = 0; k < 2; ++k) {
    if (by_kind[k].ours >= 1e30) continue;
    const double kmb = static_cast<double>(PlainBytes(kinds[k])) / 1e6;
    std::printf("  %s entries: %zu files, %.1f MB: decoder %.1f MB/s, gzip -d %.1f MB/s, ratio %.2f\n",
                k == 1 ? "audio" : "LZ   ", kinds[k].originals.size(), kmb, kmb / by_kind[k].ours,
                kmb / by_kind[k].theirs, by_kind[k].theirs / by_kind[k].ours);
  }
  std::printf("decoder      %8.1f MB/s  (%.3f s, best of %d)\n", mb / all.ours, all.ours, rounds);
  std::printf("gzip -d      %8.1f MB/s  (%.3f s, best of %d, process start included)\n", mb / all.theirs, all.theirs,
              rounds);
  std::printf("ratio decoder/gzip: %.2f (goal: at least 1.5)\n", all.theirs / all.ours);
  return 0;
}
