// Values fixed when an installer is built. They live in one block of the
// executable's initialised data, opened by a marker, so that zelnar-pack can find
// and fill them in a finished stub without a compiler. Native builds and tests
// change them through Settings().
#pragma once

#include <cstdint>

constexpr char SETTINGS_MARKER[16] = "ZELNAR-SETTINGS";  // 15 characters and a zero
constexpr uint32_t SETTINGS_VERSION = 1;

struct BuildSettings {
  char marker[16];               // SETTINGS_MARKER, how the packer finds the block
  uint32_t version;              // SETTINGS_VERSION: layout of what follows
  uint32_t expected_archive_sum; // signed byte sum of the archive section's raw data
  uint32_t expected_manifest_sum;// sum of the current update manifest
  uint32_t server_ipv4;          // web server address, a.b.c.d as (a<<24)|(b<<16)|(c<<8)|d
  uint32_t server_port;          // web server port; 80 in the product
  char server_host[128];         // web server host name, used in requests
  char website_host[128];        // host name of the web site, shown in texts
  char website_url[256];         // web site address opened by the finish page
  char publisher[256];           // approved publisher of the updater's signature
};

// The settings of this executable; writable so that tests and tools can set them.
BuildSettings& Settings();
