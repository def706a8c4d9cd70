// Reachability probe. The address rule is decided here, before any system library
// is loaded; the echo itself is the platform's (ICMP.DLL on Win32).
#include "online/probe.h"

#include <cstring>

#include "platform/icmp.h"
#include "platform/net.h"

bool ProbeServer(const char* address) {
  if (address == nullptr) return false;
  const uint32_t converted = NetParseAddress(address);
  if (converted == 0 || converted == NET_NO_ADDRESS) return false;
  uint8_t data[PROBE_DATA_SIZE];
  std::memset(data, PROBE_DATA_BYTE, sizeof(data));
  return SendEcho(converted, data, PROBE_DATA_SIZE, PROBE_TIMEOUT_MS);
}
