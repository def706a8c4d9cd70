// The sample modification: a generated stand-in for the delivered mod, of the same
// shape (about 16 MB, 30 files in 4 directories: documents, configuration, game
// packages, sounds and optional files for the game directory). It is the main job's
// default payload and the benchmarks' corpus. Integer arithmetic only, so the same
// seed gives the same bytes on every build.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

constexpr uint32_t SAMPLE_DEFAULT_SEED = 1999;
// Modification time of every written file: 2026-06-01 12:00:00 UTC.
constexpr int64_t SAMPLE_FILE_TIME = 1780315200;

struct SampleFile {
  std::string path;            // relative path with forward slashes, e.g. zelnar/sound/bell.wav
  std::vector<uint8_t> bytes;  // the file's content
};

// The four directories, parents first: zelnar, zelnar/docs, zelnar/sound, _optional.
std::vector<std::string> SampleDirectories();

// Every file of the sample, in a fixed order.
std::vector<SampleFile> MakeSampleMod(uint32_t seed);

// Generates the sample into dir. The files are written below a temporary sibling
// directory first and moved into place at the end, so a failure leaves no half
// sample. An existing non-empty dir is refused unless replace is set. On success
// *total_bytes and *file_count (either may be null) receive the size of all files
// and their number.
bool WriteSampleMod(const std::string& dir, uint32_t seed, bool replace, uint64_t* total_bytes, size_t* file_count,
                    std::string* error);

// SAMPLE_FILE_TIME as the file system's clock.
std::filesystem::file_time_type SampleFileTime();

// ---- building blocks, shared with the tests ---------------------------------

// A WAV file (RIFF, PCM) from 16-bit samples, interleaved when channels is 2;
// bits 8 stores them as unsigned bytes (the top 8 bits, offset by 128).
std::vector<uint8_t> MakeWav(const std::vector<int16_t>& samples, int32_t channels, int32_t rate, int32_t bits);
// One period of a sine as 4096 steps, amplitude 32767, computed in fixed point.
int32_t FixedSine(uint32_t phase);  // phase: a full turn is 2^32
