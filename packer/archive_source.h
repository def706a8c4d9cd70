// Opening what the list and extract commands are given: a RAR archive, or an
// installer image (it starts with "MZ") whose "_RAR_" section holds one, found
// with the installer's own header walk.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

struct ArchiveSource {
  bool in_image;         // the file is an installer image
  int32_t offset;        // absolute position of the archive in the file
  int32_t size;          // section size (image) or file size (plain archive)
  uint32_t section_sum;  // image only: the integrity check's signed byte sum
  int32_t summed;        // image only: bytes the sum covered (less than size when the file is short)
};

// Opens path and positions the stream at the archive. False with a message that
// names the file when it cannot be read or is an image without an archive section.
bool OpenArchiveSource(const std::string& path, ArchiveSource* source, FILE** stream, std::string* error);
