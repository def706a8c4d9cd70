// The recording callbacks used by the engine tests.
#include "archive/tests/engine_recorder.h"

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

// Offers are the calls with a name and no message, in call order. They are the engine's requests
// for a target path. Final calls have no name and error calls have a message, so neither appears
// here.
std::vector<std::string> Recorder::Offers() const {
  std::vector<std::string> names;
  for (const EntryCall& c : entries) {
    if (c.has_name && !c.has_message) names.push_back(c.name);
  }
  return names;
}

// Keeps every call that has a message plus every nameless call. The final call is therefore
// included even when its message is null, so a clean run yields exactly one element.
std::vector<EntryCall> Recorder::Messages() const {
  std::vector<EntryCall> out;
  for (const EntryCall& c : entries) {
    if (c.has_message || !c.has_name) out.push_back(c);
  }
  return out;
}

int32_t RecordProgress(void* state, int32_t reserved, int32_t total_read, int32_t entry_read, int32_t total_written,
                       int32_t entry_written) {
  auto* r = static_cast<Recorder*>(state);
  const ProgressCall call{reserved, total_read, entry_read, total_written, entry_written};
  r->progress.push_back(call);
  // Records how many entry calls came before this report, so a test can place each progress report
  // between entry calls.
  r->progress_after_entry.push_back(r->entries.size());
  return r->progress_answer(call);
}

int32_t RecordEntry(void* state, const char* entry_name, char* out_path, int32_t out_cap, int32_t packed_size,
                    int32_t unpacked_size, const char* message) {
  auto* r = static_cast<Recorder*>(state);
  EntryCall call{entry_name != nullptr, entry_name ? entry_name : "", out_path != nullptr, "", out_cap,
                 packed_size, unpacked_size, message != nullptr, message ? message : ""};
  int32_t result = 0;
  // Only a named call with a buffer and no message is an offer. Only offers are answered and get a
  // path written back.
  if (message == nullptr && entry_name != nullptr && out_path != nullptr) {
    result = r->answer(call.name);
    std::string target = (r->out_dir / call.name).string();
    // snprintf cuts out_dir/name to out_cap bytes, terminator included.
    std::snprintf(out_path, static_cast<size_t>(out_cap), "%s", target.c_str());
  }
  // This is read after the write, so offers record the path as written and error calls record it
  // as passed.
  if (out_path != nullptr) call.out_path = out_path;
  r->entries.push_back(call);
  return result;
}

void ExtractBytes(const Bytes& archive, const std::filesystem::path& dir, Recorder& recorder, long start_offset) {
  const auto file = dir / "archive.rar";
  // Puts start_offset bytes of 0xEE before the archive and then seeks past them. The archive then
  // begins at the stream's current position rather than at byte 0.
  Bytes padded(static_cast<size_t>(start_offset), 0xEE);
  padded.insert(padded.end(), archive.begin(), archive.end());
  WriteFileBytes(file, padded);
  FILE* stream = std::fopen(file.string().c_str(), "rb");
  // On failure ASSERT_NE returns from this void function, so ExtractArchive is never reached with
  // a null stream.
  ASSERT_NE(stream, nullptr);
  std::fseek(stream, start_offset, SEEK_SET);
  ExtractArchive(stream, RecordProgress, RecordEntry, &recorder);
}
