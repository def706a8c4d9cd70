// Checking an archive or a finished installer entry by entry: every entry is
// decoded by the installer's own engine and its data compared with the CRC-32 and
// size stored in its block. The installer itself trusts its section sum alone;
// this is the maintainers' deeper check.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct EntryCheck {
  std::string name;        // the entry's stored name
  bool directory;          // directory entries carry no data and are not checked
  uint32_t stored_crc;     // file_crc of the block
  uint32_t actual_crc;     // CRC-32 of what the engine produced
  uint32_t unpacked_size;  // unpacked_size of the block
  int64_t actual_size;     // bytes the engine produced (-1: nothing was written)
  bool ok;                 // data produced and both size and CRC match
  std::string problem;     // why not, empty when ok
};

struct ArchiveCheck {
  int64_t archive_offset;           // where the archive starts in the file
  bool in_image;                    // the file is an installer image
  std::vector<EntryCheck> entries;  // every file block in archive order
  std::vector<std::string> errors;  // engine messages not tied to one entry
  int32_t failed;                   // entries that are not ok
};

// Checks the archive in the file at path: a plain archive, or the "_RAR_" section
// of an image. False with a reason naming the file when it cannot be read or holds
// no archive; otherwise true, with each entry's verdict in *result.
bool CheckArchiveFile(const std::string& path, ArchiveCheck* result, std::string* error);
