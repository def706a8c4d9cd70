// The update manifest check: a text manifest from the web server is reduced to one
// 32-bit sum of the values of its first ten file lines and compared with the sum
// fixed in the build. Evaluation is pure text work so tools and tests share it.
#pragma once

#include <cstdint>

#include "frontend/state.h"

enum ManifestSection : int32_t {
  SECTION_NONE = 0,
  SECTION_VERSION = 1,
  SECTION_FILES = 2,
  SECTION_SITES = 3,
  SECTION_OBSOLETE = 4,
};

constexpr int32_t MANIFEST_MAX_FILES = 10;
constexpr int32_t MANIFEST_LINE_CAPACITY = 1024;
constexpr const char* MANIFEST_TARGET = "/download/zelnarinstall.txt";

struct ManifestRecord {
  int32_t section;                     // a ManifestSection: the section the lines are in
  int32_t count;                       // file lines taken so far, 0 to MANIFEST_MAX_FILES
  uint32_t values[MANIFEST_MAX_FILES]; // second field of each file line taken
};

// Applies one assembled line (no line feed, white space already folded) to record.
void ParseManifestLine(const char* line, ManifestRecord* record);

// Reads body[0, length) up to its first zero byte into record, which it clears first.
void ReadManifest(const char* body, int32_t length, ManifestRecord* record);

// The wrapping 32-bit sum of the values of the manifest's file lines: the figure the
// build's expected manifest sum is compared with (zelnar-pack manifest-sum prints it).
uint32_t ManifestSum(const char* body, int32_t length);

// UPDATE_CURRENT when ManifestSum equals Settings().expected_manifest_sum, else
// UPDATE_REQUIRED.
UpdateStatus EvaluateManifest(const char* body, int32_t length);

// strtoul(text, nullptr, 16) as a C runtime with a 32-bit unsigned long computes it:
// optional white space, sign and 0x prefix; 0 without digits; all bits set when the
// number does not fit; a minus sign negates modulo 2^32.
uint32_t ParseHex32(const char* text);

// The installer's online check: probe, fetch the manifest, store the answer in
// state->update_status under the lock. Winsock is started and cleaned up here.
void CheckForUpdates(InstallerState* state);

// The server's IPv4 build setting as dotted text, into out[cap].
void FormatServerAddress(char* out, int32_t cap);
