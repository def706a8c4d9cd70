// Image detection by the "MZ" start, then the same walk and sum as the installer,
// so the tools see the archive exactly where the installer will.
#include "packer/archive_source.h"

#include <cerrno>
#include <cstring>

#include "frontend/state.h"
#include "workers/locate_archive.h"

bool OpenArchiveSource(const std::string& path, ArchiveSource* source, FILE** stream, std::string* error) {
  *source = ArchiveSource{};
  *stream = nullptr;
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    *error = path + ": cannot open: " + std::strerror(errno);
    return false;
  }
  unsigned char start[2] = {0, 0};
  const size_t got = std::fread(start, 1, 2, file);
  if (got == 2 && start[0] == 'M' && start[1] == 'Z') {
    // The optional header's magic tells a 32-bit image (0x10B) from the 64-bit twin
    // (0x20B), whose larger header the installer's own build reads past.
    unsigned char dos[64] = {};
    unsigned char magic[2] = {0, 0};
    int32_t optional_bytes = OPTIONAL_HEADER_BYTES_PE32;
    if (std::fseek(file, 0, SEEK_SET) == 0 && std::fread(dos, 1, sizeof dos, file) == sizeof dos) {
      const long magic_at = static_cast<long>(dos[60] | dos[61] << 8 | dos[62] << 16) + 24;
      if (std::fseek(file, magic_at, SEEK_SET) == 0 && std::fread(magic, 1, 2, file) == 2 && magic[0] == 0x0B &&
          magic[1] == 0x02) {
        optional_bytes = OPTIONAL_HEADER_BYTES_PE32_PLUS;
      }
    }
    char scratch[TEXT_CAPACITY];
    const char* failure =
        FindArchiveSection(path.c_str(), &source->offset, &source->size, scratch, TEXT_CAPACITY, optional_bytes);
    if (failure != nullptr) {
      std::fclose(file);
      *error = path + ": installer image without a usable archive section: " + failure;
      return false;
    }
    source->in_image = true;
    if (std::fseek(file, source->offset, SEEK_SET) != 0) {
      std::fclose(file);
      *error = path + ": archive section offset lies outside the file";
      return false;
    }
    source->section_sum = SumArchiveBytes(file, source->size, nullptr, nullptr, &source->summed);
  } else {
    std::fseek(file, 0, SEEK_END);
    const long size = std::ftell(file);
    source->size = size > 0x7FFFFFFFL ? 0x7FFFFFFF : static_cast<int32_t>(size);
  }
  if (std::fseek(file, source->offset, SEEK_SET) != 0) {
    std::fclose(file);
    *error = path + ": cannot seek to the archive";
    return false;
  }
  *stream = file;
  return true;
}
