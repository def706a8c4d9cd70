// The registry stand-in's text file is named by an environment variable: its
// parser takes any bytes, and a value read back always fits the caller's buffer.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/registry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  ClearMachineRegistry();
  LoadMachineRegistryText(reinterpret_cast<const char*>(data), static_cast<int32_t>(size));
  RegistryKey key = OpenMachineKey("SOFTWARE\\Id\\Quake III Arena");
  if (key != nullptr) {
    char out[16];
    std::memset(out, 'x', sizeof out);
    if (QueryKeyString(key, "INSTALLPATH", out, sizeof out) == 1 && std::memchr(out, 0, sizeof out) == nullptr) {
      __builtin_trap();
    }
    CloseMachineKey(key);
  }
  return 0;
}
