// Shared test fixtures: a temporary directory that removes itself, a fresh
// installer record with its lock ready, and small file and tree makers.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "frontend/state.h"

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The directory as a string with native separators.
  std::string str() const { return path_.string(); }

 private:
  std::filesystem::path path_;  // the directory; removed with all below it
};

// A zero-filled record with an initialised lock, as the entry function makes it.
std::unique_ptr<InstallerState> MakeState();

std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& file);
void WriteFileBytes(const std::filesystem::path& file, const std::vector<uint8_t>& bytes);
void WriteFileText(const std::filesystem::path& file, const std::string& text);
// Creates each relative path below root; a trailing '/' makes a directory, any
// other entry a file holding "x".
void MakeTree(const std::filesystem::path& root, const std::vector<std::string>& entries);
