// Round trips for the compressor tests: archive bytes go through the project's own
// extraction engine (ExtractArchive with the real decoder) and come back as the
// entries it wrote, plus generators of the kinds of data the payload holds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "packer/compressor.h"

struct ExtractedEntry {
  std::string name;           // name as offered by the engine
  std::vector<uint8_t> data;  // bytes it wrote
};

struct ExtractionOutcome {
  std::vector<ExtractedEntry> files;  // offered files, in archive order
  std::vector<std::string> errors;    // every error or final message the engine sent
};

// Writes the archive to a temporary file and extracts every entry with the engine.
ExtractionOutcome ExtractWithEngine(const std::vector<uint8_t>& archive);

// Compresses, extracts and compares; an empty result means every file came back
// byte for byte, otherwise it says what differed.
std::string RoundTripProblem(const std::vector<ArchiveEntry>& entries, const CompressOptions& options,
                             CompressResult* result = nullptr);

// Deterministic test data.
std::vector<uint8_t> RandomBytes(size_t size, uint32_t seed);
std::vector<uint8_t> TextLike(size_t size, uint32_t seed);        // words from a small vocabulary
std::vector<uint8_t> PcmWave(size_t frames, int channels, int bytes_per_sample, uint32_t seed);  // RIFF WAVE
std::vector<uint8_t> StructuredBinary(size_t size, uint32_t seed);  // records with counters and small fields
ArchiveEntry FileEntry(const std::string& name, std::vector<uint8_t> data);
ArchiveEntry DirectoryEntry(const std::string& name);
