// Engine round trip and data generators shared by the compressor tests.
#include "packer/tests/compressor_test_support.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>

#include "archive/archive.h"
#include "tests/support/test_support.h"

namespace {
// Collects what the extraction engine reports through Entry; names and paths share one index per
// offered entry, so ExtractWithEngine can pair each name with the file written for it once
// extraction ends.
struct Sink {
  std::string dir;                     // where outputs go
  std::vector<std::string> names;      // offered names
  std::vector<std::string> paths;      // their output files
  std::vector<std::string> errors;     // messages
};

// Progress callback for ExtractArchive that ignores every argument and returns 0 for each report.
int32_t Progress(void*, int32_t, int32_t, int32_t, int32_t, int32_t) { return 0; }

// A non-null message is recorded as an error, prefixed with the entry name or "(final)" when the
// name is null, and no path is handed out. Otherwise the entry gets the next numbered path in the
// sink's directory, taken from names.size() before the push, so the third offered entry gets
// dir/out2.
int32_t Entry(void* state, const char* entry_name, char* out_path, int32_t out_cap, int32_t, int32_t,
              const char* message) {
  auto* sink = static_cast<Sink*>(state);
  if (message != nullptr) {
    sink->errors.push_back(std::string(entry_name ? entry_name : "(final)") + ": " + message);
    return 0;
  }
  // A call with neither a message nor a name offers nothing to write, so nothing is recorded.
  if (entry_name == nullptr) return 0;
  const std::string path = sink->dir + "/out" + std::to_string(sink->names.size());
  // The path is copied into the engine's buffer, bounded by out_cap including the terminator.
  std::snprintf(out_path, static_cast<size_t>(out_cap), "%s", path.c_str());
  sink->names.push_back(entry_name);
  sink->paths.push_back(path);
  return 0;
}
}  // namespace

ExtractionOutcome ExtractWithEngine(const std::vector<uint8_t>& archive) {
  TempDir dir;
  const auto file = dir.path() / "archive.rar";
  WriteFileBytes(file, archive);
  Sink sink;
  sink.dir = dir.str();
  // The engine reads from an open stream; Entry fills sink while entries are offered, so sink is
  // complete once this call returns.
  ExtractArchive(std::fopen(file.string().c_str(), "rb"), Progress, Entry, &sink);
  ExtractionOutcome outcome;
  outcome.errors = sink.errors;
  // Files are read back only after the engine has finished, pairing each offered name with the
  // bytes at its numbered path.
  for (size_t i = 0; i < sink.names.size(); ++i)
    outcome.files.push_back(ExtractedEntry{sink.names[i], ReadFileBytes(sink.paths[i])});
  return outcome;
}

// Returns the first problem as text, or an empty string. The result reaches out only when
// compression succeeded, and it does so even if extraction then reports errors. Inputs are walked
// in order, directories skipped, and extracted files must arrive in that same order.
std::string RoundTripProblem(const std::vector<ArchiveEntry>& entries, const CompressOptions& options,
                             CompressResult* out) {
  CompressResult result = CompressEntries(entries, options);
  if (!result.ok) return "compression failed: " + result.error;
  const ExtractionOutcome outcome = ExtractWithEngine(result.archive);
  if (out) *out = result;
  if (!outcome.errors.empty()) return "engine reported: " + outcome.errors[0];
  // k indexes the extracted files and advances only for non-directory entries, so a directory in
  // the input uses up no extracted file.
  size_t k = 0;
  for (const ArchiveEntry& e : entries) {
    if (e.attributes & ENTRY_ATTRIBUTE_DIRECTORY) continue;
    if (k >= outcome.files.size()) return "entry missing: " + e.name;
    const ExtractedEntry& got = outcome.files[k++];
    if (got.name != e.name) return "name " + got.name + " instead of " + e.name;
    if (got.data.size() != e.data.size())
      return e.name + ": " + std::to_string(got.data.size()) + " bytes instead of " + std::to_string(e.data.size());
    for (size_t i = 0; i < e.data.size(); ++i)
      if (got.data[i] != e.data[i]) return e.name + ": first difference at byte " + std::to_string(i);
  }
  // Extracted files left over after every input has been matched count as extra.
  if (k != outcome.files.size()) return "extra entries extracted";
  return {};
}

// Each byte is the low 8 bits of one mt19937 draw, so the same size and seed always give the same
// bytes.
std::vector<uint8_t> RandomBytes(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(size);
  for (auto& b : v) b = static_cast<uint8_t>(rng());
  return v;
}

// Appends whole words until at least size bytes exist, then truncates, so the last word may be cut
// short. With a vocabulary this small the output repeats heavily.
std::vector<uint8_t> TextLike(size_t size, uint32_t seed) {
  static const char* const WORDS[] = {"the ", "map ", "zelnar ", "rocket ", "arena ", "shader ", "texture ",
                                      "\n", "sound/", "models/", "player ", "{ ", "} ", "0.5 ", "1024 ",
                                      "blend ", "GL_ONE ", "// ", "weapon ", "quake3 "};
  std::mt19937 rng(seed);
  std::vector<uint8_t> v;
  while (v.size() < size) {
    // 20 is the number of WORDS; the modulus must change along with the list.
    const char* w = WORDS[rng() % 20];
    v.insert(v.end(), w, w + std::strlen(w));
  }
  v.resize(size);
  return v;
}

// Writes a 44-byte RIFF WAVE header, then frames groups of interleaved samples, one per channel.
// Samples mix two sines with a slowly drifting step and a little Gaussian noise; 1-byte samples
// are unsigned around 128, 2-byte samples signed little-endian.
std::vector<uint8_t> PcmWave(size_t frames, int channels, int bytes_per_sample, uint32_t seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> noise(0.0, 1.0);
  // Computed in size_t, then cut to 32 bits; 30000 frames of 2 channels at 2 bytes give 120000.
  const uint32_t data_bytes = static_cast<uint32_t>(frames * channels * bytes_per_sample);
  std::vector<uint8_t> v;
  // Both helpers write little-endian, the byte order RIFF uses.
  auto put32 = [&](uint32_t x) {
    for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
  };
  auto put16 = [&](uint32_t x) {
    v.push_back(static_cast<uint8_t>(x));
    v.push_back(static_cast<uint8_t>(x >> 8));
  };
  v.insert(v.end(), {'R', 'I', 'F', 'F'});
  // The RIFF size counts everything after this field: the 36 bytes from WAVE through the data size
  // field, plus the samples.
  put32(36 + data_bytes);
  v.insert(v.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  // A 16-byte fmt body follows: format tag 1 (PCM), channel count, sample rate, byte rate, block
  // alignment and bits per sample.
  put32(16);
  put16(1);
  put16(static_cast<uint32_t>(channels));
  put32(22050);
  // Byte rate is sample rate times block alignment; stereo 16-bit gives 22050 × 4 = 88200.
  put32(static_cast<uint32_t>(22050 * channels * bytes_per_sample));
  put16(static_cast<uint32_t>(channels * bytes_per_sample));
  put16(static_cast<uint32_t>(8 * bytes_per_sample));
  v.insert(v.end(), {'d', 'a', 't', 'a'});
  put32(data_bytes);
  double phase = 0;
  for (size_t f = 0; f < frames; ++f) {
    // The phase step drifts between 0.021 and 0.041, so the wave never settles into one exact
    // period.
    phase += 0.031 + 0.01 * std::sin(static_cast<double>(f) * 0.0007);
    for (int c = 0; c < channels; ++c) {
      // |s| is at most 0.85 plus 0.01 times a standard normal draw, so 128 + s·100 lies near
      // 43..213 and s·20000 near ±17000.
      const double s = 0.6 * std::sin(phase + c) + 0.25 * std::sin(phase * 2.7) + 0.01 * noise(rng);
      if (bytes_per_sample == 1) {
        v.push_back(static_cast<uint8_t>(128 + static_cast<int>(s * 100)));
      } else {
        // Going through int16_t keeps the two's-complement pattern that put16 then writes.
        put16(static_cast<uint16_t>(static_cast<int16_t>(s * 20000)));
      }
    }
  }
  return v;
}

// Emits 16-byte records of four little-endian 32-bit fields: a counter rising by 1 to 3, a value
// below 16, a constant and a value below 1000. The output is cut to size, so the last record may
// be partial.
std::vector<uint8_t> StructuredBinary(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v;
  uint32_t counter = 0;
  while (v.size() < size) {
    counter += 1 + rng() % 3;
    const uint32_t fields[4] = {counter, static_cast<uint32_t>(rng() % 16), 0x3F800000u, static_cast<uint32_t>(rng() % 1000)};
    for (uint32_t f : fields)
      for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(f >> (8 * i)));
  }
  v.resize(size);
  return v;
}

// Every file gets the same fixed mtime, so entries built from the same data match exactly and
// nothing depends on the clock.
ArchiveEntry FileEntry(const std::string& name, std::vector<uint8_t> data) {
  ArchiveEntry e;
  e.name = name;
  e.data = std::move(data);
  e.mtime = 1700000000;
  return e;
}

// Directory entries carry no data; RoundTripProblem skips them when comparing.
ArchiveEntry DirectoryEntry(const std::string& name) {
  ArchiveEntry e;
  e.name = name;
  e.attributes = ENTRY_ATTRIBUTE_DIRECTORY;
  e.mtime = 1700000000;
  return e;
}
