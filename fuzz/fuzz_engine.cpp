// libFuzzer target for the whole extraction engine: archive bytes in through an
// in-memory stream, entries written to /dev/null or to a small file in a private
// temporary directory, offers answered extract, skip or stop by the entry name,
// progress stopped after a number of reports taken from the input. Checks that no
// archive reads or writes outside a buffer, hangs, or breaks the callback contract.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "archive/archive.h"

namespace {

struct RunState {
  std::string temp_file;    // the one real output file
  int reports = 0;          // progress reports so far
  int stop_after = -1;      // answer -1 to this report (none when negative)
  int final_calls = 0;      // calls with a null entry name
  bool after_final = false; // any call after the final one
};

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

int32_t OnProgress(void* state, int32_t reserved, int32_t, int32_t, int32_t, int32_t) {
  auto* s = static_cast<RunState*>(state);
  Check(reserved == 0);
  Check(s->final_calls == 0);
  return s->reports++ == s->stop_after ? -1 : 0;
}

int32_t OnEntry(void* state, const char* name, char* out_path, int32_t out_cap, int32_t, int32_t unpacked,
                const char* message) {
  auto* s = static_cast<RunState*>(state);
  Check(s->final_calls == 0);
  if (name == nullptr) {
    ++s->final_calls;
    return 0;
  }
  Check(std::strlen(name) < 1024);
  if (message != nullptr) return 0;
  Check(out_path != nullptr && out_cap == 1024);
  uint32_t hash = 2166136261u;
  for (const char* p = name; *p != '\0'; ++p) hash = (hash ^ static_cast<uint8_t>(*p)) * 16777619u;
  switch (hash % 8) {
    case 0:
      return 1;  // skip
    case 1:
      return hash % 64 == 1 ? -1 : 1;  // now and then stop
    case 2:
      if (unpacked >= 0 && unpacked <= (1 << 20)) {
        std::snprintf(out_path, static_cast<size_t>(out_cap), "%s", s->temp_file.c_str());
        return 0;
      }
      [[fallthrough]];
    default:
      std::snprintf(out_path, static_cast<size_t>(out_cap), "/dev/null");
      return 0;
  }
}

std::string MakeTempFile() {
  char dir[] = "/tmp/zelnar-fuzz-engine-XXXXXX";
  if (mkdtemp(dir) == nullptr) std::abort();
  return std::string(dir) + "/entry";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string temp_file = MakeTempFile();
  RunState s;
  s.temp_file = temp_file;
  if (size == 0) {
    ExtractArchive(nullptr, OnProgress, OnEntry, &s);  // a null stream: only the final call
    Check(s.final_calls == 1);
    return 0;
  }
  s.stop_after = data[size - 1] < 16 ? data[size - 1] : -1;
  std::vector<uint8_t> bytes(data, data + size);
  FILE* stream = fmemopen(bytes.data(), bytes.size(), "rb");
  if (stream == nullptr) return 0;
  ExtractArchive(stream, OnProgress, OnEntry, &s);  // closes the stream
  Check(s.final_calls == 1);
  return 0;
}
