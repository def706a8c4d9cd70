// One ICMP echo request and its answer. Win32: ICMP.DLL loaded for the call;
// POSIX: an ICMP datagram socket, or a raw one when only that is permitted.
#pragma once

#include <cstdint>

// Sends size bytes of data as an echo to address (network byte order) and waits
// at most timeout_ms. True only when a reply arrived with success status.
bool SendEcho(uint32_t address, const uint8_t* data, int32_t size, uint32_t timeout_ms);
