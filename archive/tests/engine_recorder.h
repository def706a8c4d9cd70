// A recording stand-in for the engine's two callbacks: every call is kept with its
// arguments so tests can pin the exact call sequence; answers are scripted.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "tests/support/rar_builder.h"

struct EntryCall {
  bool has_name;        // entry_name was not null
  std::string name;     // entry_name
  bool has_out_path;    // out_path was not null
  std::string out_path; // out_path as passed (error calls) or as written (offers)
  int32_t out_cap;
  int32_t packed_size;
  int32_t unpacked_size;
  bool has_message;
  std::string message;
};

struct ProgressCall {
  int32_t reserved, total_read, entry_read, total_written, entry_written;
};

struct Recorder {
  std::filesystem::path out_dir;                  // offers are answered with out_dir / name
  std::function<int32_t(const std::string&)> answer = [](const std::string&) { return 0; };
  std::function<int32_t(const ProgressCall&)> progress_answer = [](const ProgressCall&) { return 0; };
  std::vector<EntryCall> entries;                 // every entry callback call, in order
  std::vector<ProgressCall> progress;             // every progress call, in order
  std::vector<size_t> progress_after_entry;       // entries.size() at each progress call

  std::vector<std::string> Offers() const;
  std::vector<EntryCall> Messages() const;  // calls with a message, final included
};

int32_t RecordProgress(void* state, int32_t reserved, int32_t total_read, int32_t entry_read, int32_t total_written,
                       int32_t entry_written);
int32_t RecordEntry(void* state, const char* entry_name, char* out_path, int32_t out_cap, int32_t packed_size,
                    int32_t unpacked_size, const char* message);

// Writes bytes to a file in dir and runs ExtractArchive on it with the recorder.
void ExtractBytes(const Bytes& archive, const std::filesystem::path& dir, Recorder& recorder, long start_offset = 0);
