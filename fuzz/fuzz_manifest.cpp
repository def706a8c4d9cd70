// Any bytes as an update manifest: evaluation must stay inside its buffers and
// agree with the sum it reports.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "frontend/build_settings.h"
#include "online/update_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* body = reinterpret_cast<const char*>(data);
  const int32_t length = static_cast<int32_t>(size > 0x7FFFFFFF ? 0x7FFFFFFF : size);
  const uint32_t sum = ManifestSum(body, length);
  Settings().expected_manifest_sum = sum;
  if (EvaluateManifest(body, length) != UPDATE_CURRENT) std::abort();
  Settings().expected_manifest_sum = sum + 1;
  if (EvaluateManifest(body, length) != UPDATE_REQUIRED) std::abort();
  return 0;
}
