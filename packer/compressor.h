// The RAR 2.0 archive writer's public face: turn a list of entries, or the files
// below some directories, into the bytes of an archive that the installer's own
// decoder reads. Everything is in memory; results are flags plus a message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr int COMPRESS_LEVEL_MIN = 1;
constexpr int COMPRESS_LEVEL_MAX = 5;
// Measured beside gzip -9 on the same bytes (scripts/bench-compress.sh, two cores):
// on the sample mod 0.68 of its size in about 0.55 of its time (plain, entries on
// both cores) to 0.87 (solid); on text and programs 0.82 of its size (solid) in
// about 0.6 of its time.
constexpr int COMPRESS_LEVEL_DEFAULT = 2;

constexpr uint32_t ENTRY_ATTRIBUTE_FILE = 0x20;
constexpr uint32_t ENTRY_ATTRIBUTE_DIRECTORY = 0x10;

// Longest name the reader keeps whole (its buffer holds 259 bytes and a terminator).
constexpr size_t ENTRY_NAME_MAX = 259;

enum AudioChoice {
  AUDIO_AUTO,  // try audio blocks where the data look like sampled sound, keep them when smaller
  AUDIO_ON,    // try audio blocks on every entry, keep them when smaller
  AUDIO_OFF,   // LZ blocks only
};

// Called now and then while compressing: bytes done and bytes in all. A nonzero
// result stops the work (the call then fails with "cancelled"). Calls never overlap,
// though with several threads they may come from any of them.
using CompressProgress = int (*)(void* user, uint64_t done, uint64_t total);

struct CompressOptions {
  int level = COMPRESS_LEVEL_DEFAULT;  // 1 (fastest) .. 5 (smallest)
  bool store = false;                  // method 0x30 for every entry
  bool solid = false;                  // one decoder state across entries (main flag 0x0008)
  AudioChoice audio = AUDIO_AUTO;      // audio blocks
  CompressProgress progress = nullptr; // optional progress callback
  void* progress_user = nullptr;       // its first argument
  int threads = 0;                     // non-solid entries compressed at once; 0: one per core
};

struct ArchiveEntry {
  std::string name;           // stored name: relative, backslash separators, 8-bit, <= 259 bytes
  std::vector<uint8_t> data;  // contents; empty for a directory
  uint32_t attributes = ENTRY_ATTRIBUTE_FILE;  // 0x20 file, 0x10 directory
  int64_t mtime = 0;          // modification time, seconds since 1970 (UTC)
  const uint8_t* view = nullptr;  // when set, the contents instead of data: bytes in a buffer the caller keeps alive
  size_t view_size = 0;           // their count
};

// The contents of an entry, wherever they are held.
inline const uint8_t* EntryBytes(const ArchiveEntry& e) { return e.view != nullptr ? e.view : e.data.data(); }
inline size_t EntrySize(const ArchiveEntry& e) { return e.view != nullptr ? e.view_size : e.data.size(); }

// What the writer did with one entry; filled for the caller's report.
struct EntryReport {
  std::string name;        // stored name
  uint32_t unpacked = 0;   // size of the data
  uint32_t packed = 0;     // size of the data area
  uint8_t method = 0x30;   // method byte written
  bool audio = false;      // at least one audio block was used
};

struct CompressResult {
  bool ok = false;                   // archive bytes are complete
  std::string error;                 // why not, naming the entry or file
  std::vector<uint8_t> archive;      // the archive
  std::vector<EntryReport> entries;  // one per entry, in archive order
};

// Writes the entries in the order given. Names are checked (length, no empty name,
// no absolute or ".." parts); sizes must fit the format's signed 32-bit fields.
CompressResult CompressEntries(const std::vector<ArchiveEntry>& entries, const CompressOptions& options);

// Collects the files and directories given: a file root becomes one entry named by
// its last component; a directory root contributes everything below it, named
// relative to it. Entries come sorted by name (byte order, after turning '/' into
// '\'), so the same inputs always give the same archive. False with a message
// naming the path on any failure. With joined, every file is read into that one
// buffer, back to back in entry order, and its entry views its bytes there (a solid
// archive is compressed from it without another copy); joined must outlive them.
bool CollectTree(const std::vector<std::string>& roots, std::vector<ArchiveEntry>* entries, std::string* error,
                 std::vector<uint8_t>* joined = nullptr);

// Converts seconds since 1970 into the DOS date and time packed into a file block
// (local time; clamped to 1980-01-01 .. 2107-12-31).
uint32_t DosTimeFromUnix(int64_t seconds);

// Compresses the bytes of one entry on its own (no solid state) into the data
// area of a compressed file block. For tools that write their own headers.
std::vector<uint8_t> CompressBlockData(const uint8_t* data, size_t size, int level, AudioChoice audio);
