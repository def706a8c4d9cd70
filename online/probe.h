// Reachability of the web server: one ICMP echo, two seconds at most, before any
// connection is opened (the fetch itself would otherwise wait on a dead network).
#pragma once

#include <cstdint>

constexpr uint32_t PROBE_TIMEOUT_MS = 2000;
constexpr int32_t PROBE_DATA_SIZE = 64;
constexpr uint8_t PROBE_DATA_BYTE = 0xAA;

// True when the server at the dotted IPv4 address answered the echo in time. A
// missing, all-zero or unconvertible address is false without touching the system.
bool ProbeServer(const char* address);
