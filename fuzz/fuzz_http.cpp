// Any bytes as a server's response: the header and body reading of the fetch, fed
// in receives of varying size (the first input byte picks the largest), must stay
// inside its buffers and honour the body cap.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "online/http_fetch.h"

namespace {

struct FuzzSource {
  const uint8_t* data;  // the response bytes
  size_t size;          // their count
  size_t position;      // bytes handed out so far
  size_t largest;       // most handed out by one receive
};

int Receive(void* context, char* out, int size) {
  auto* source = static_cast<FuzzSource*>(context);
  if (size <= 0) std::abort();
  size_t count = source->size - source->position;
  if (count > static_cast<size_t>(size)) count = static_cast<size_t>(size);
  if (count > source->largest) count = source->largest;
  std::memcpy(out, source->data + source->position, count);
  source->position += count;
  return static_cast<int>(count);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  FuzzSource fuzz{data + 1, size - 1, 0, static_cast<size_t>(data[0] % 64) + 1};
  ResponseSource source{Receive, &fuzz};
  // A small cap keeps allocations cheap and still reaches the cap's edges.
  const HttpLimits limits{0, 0, 1 << 20};
  FetchResult result = ReadResponse(&source, limits);
  if ((result.data == nullptr) != (result.length == 0)) std::abort();
  if (result.length < 0 || result.length > limits.max_body) std::abort();
  // Touch the whole body: it must really be as long as announced.
  uint8_t sink = 0;
  for (int32_t i = 0; i < result.length; ++i) sink ^= static_cast<uint8_t>(result.data[i]);
  (void)sink;
  ReleaseFetchResult(&result);
  return 0;
}
