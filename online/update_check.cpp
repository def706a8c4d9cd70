// Update manifest check. The manifest is folded line by line into a fixed record
// (at most ten values), so any body, however long or malformed, costs one pass and
// no allocation. CheckForUpdates does the network work before it takes the lock.
#include "online/update_check.h"

#include <cstring>

#include "frontend/build_settings.h"
#include "online/http_fetch.h"
#include "online/probe.h"
#include "platform/net.h"

namespace {

// ---- Characters ------------------------------------------------------------

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsIgnoringCase(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    if (LowerAscii(*a) != LowerAscii(*b)) return false;
  }
  return *a == *b;
}

// The C locale's isspace, which strtoul skips before the number.
bool IsCSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// ---- Line parsing ------------------------------------------------------------

struct SectionName {
  const char* name;         // text after "=" on a section line
  ManifestSection section;  // the section it opens
};

constexpr SectionName SECTION_NAMES[] = {
    {"VERSION", SECTION_VERSION},
    {"FILES", SECTION_FILES},
    {"SITES", SECTION_SITES},
    {"OBSOLETE", SECTION_OBSOLETE},
};

// Copies the second blank-separated field of line into field[cap]; returns the
// number of fields the line has.
int CountFieldsKeepingSecond(const char* line, char* field, int32_t cap) {
  int fields = 0;
  field[0] = '\0';
  const char* p = line;
  while (*p != '\0') {
    while (*p == ' ') ++p;
    if (*p == '\0') break;
    const char* start = p;
    while (*p != '\0' && *p != ' ') ++p;
    ++fields;
    if (fields == 2) {
      int32_t n = static_cast<int32_t>(p - start);
      if (n > cap - 1) n = cap - 1;
      std::memcpy(field, start, static_cast<size_t>(n));
      field[n] = '\0';
    }
  }
  return fields;
}

}  // namespace

// ---- Public operations ---------------------------------------------------------

uint32_t ParseHex32(const char* text) {
  const char* p = text;
  while (IsCSpace(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = *p == '-';
    ++p;
  }
  // "0x" is a prefix only when a hex digit follows; otherwise the "0" is the number.
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && HexDigitValue(p[2]) >= 0) p += 2;
  uint64_t value = 0;
  bool overflow = false;
  for (int digit; (digit = HexDigitValue(*p)) >= 0; ++p) {
    value = value * 16 + static_cast<uint64_t>(digit);
    // Once past 32 bits the result is fixed; clamping keeps the product in range.
    if (value > 0xFFFFFFFFu) {
      overflow = true;
      value = 0x100000000u;
    }
  }
  if (overflow) return 0xFFFFFFFFu;
  const uint32_t result = static_cast<uint32_t>(value);
  return negative ? 0u - result : result;
}

void ParseManifestLine(const char* line, ManifestRecord* record) {
  if (line[0] == '=') {
    for (const SectionName& entry : SECTION_NAMES) {
      if (EqualsIgnoringCase(line + 1, entry.name)) {
        record->section = entry.section;
        return;
      }
    }
    return;
  }
  if (record->section != SECTION_FILES) return;
  char field[MANIFEST_LINE_CAPACITY];
  if (CountFieldsKeepingSecond(line, field, MANIFEST_LINE_CAPACITY) < 6) return;
  if (record->count >= MANIFEST_MAX_FILES) return;
  record->values[record->count] = ParseHex32(field);
  record->count++;
}

void ReadManifest(const char* body, int32_t length, ManifestRecord* record) {
  std::memset(record, 0, sizeof(*record));
  char line[MANIFEST_LINE_CAPACITY];
  int32_t n = 0;         // characters in line
  bool comment = false;  // a "#" was seen on this line
  for (int32_t i = 0; i < length && body[i] != '\0'; ++i) {
    const char c = body[i];
    if (c == '\n') {
      if (n > 0) {
        line[n] = '\0';
        if (line[n - 1] == ' ') line[n - 1] = '\0';
        ParseManifestLine(line, record);
      }
      n = 0;
      comment = false;
    } else if (c == ' ' || c == '\t' || c == '\r') {
      if (!comment && n > 0 && line[n - 1] != ' ' && n < MANIFEST_LINE_CAPACITY - 1) line[n++] = ' ';
    } else if (n < MANIFEST_LINE_CAPACITY - 1 && !comment) {
      if (c == '#') {
        comment = true;
      } else {
        line[n++] = c;
      }
    }
  }
}

uint32_t ManifestSum(const char* body, int32_t length) {
  ManifestRecord record;
  ReadManifest(body, length, &record);
  uint32_t sum = 0;
  for (int32_t i = 0; i < record.count; ++i) sum += record.values[i];  // unsigned: wraps modulo 2^32
  return sum;
}

UpdateStatus EvaluateManifest(const char* body, int32_t length) {
  return ManifestSum(body, length) == Settings().expected_manifest_sum ? UPDATE_CURRENT : UPDATE_REQUIRED;
}

void FormatServerAddress(char* out, int32_t cap) {
  const uint32_t a = Settings().server_ipv4;
  FormatString(out, cap, "%u.%u.%u.%u", static_cast<unsigned>(a >> 24), static_cast<unsigned>((a >> 16) & 0xFF),
               static_cast<unsigned>((a >> 8) & 0xFF), static_cast<unsigned>(a & 0xFF));
}

void CheckForUpdates(InstallerState* state) {
  char address[32];
  FormatServerAddress(address, sizeof(address));
  if (!NetStartup() || !ProbeServer(address)) {
    LockState(state);
    state->update_status = UPDATE_UNCHECKED;
    UnlockState(state);
    NetCleanup();
    return;
  }
  FetchResult fetched = HttpGet(Settings().server_host, MANIFEST_TARGET);
  LockState(state);
  if (fetched.data == nullptr) {
    state->update_status = UPDATE_UNCHECKED;
  } else {
    state->update_status = EvaluateManifest(fetched.data, fetched.length);
    ReleaseFetchResult(&fetched);
  }
  UnlockState(state);
  NetCleanup();
}
