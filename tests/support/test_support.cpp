/*
 * Test helpers: TempDir makes a uniquely named directory under the system temp path and deletes it
 * with its contents on destruction, MakeState builds a zero-filled InstallerState with a ready
 * lock, and the file helpers read or overwrite whole files and build trees from relative paths.
 */
#include "tests/support/test_support.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>

// The name joins a random_device value, a steady-clock stamp and a process-wide counter;
// create_directory returns false when the name already exists, so the loop retries with the next
// counter value until one is new.
TempDir::TempDir() {
  static std::atomic<uint32_t> counter{0};
  std::random_device entropy;
  const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  for (;;) {
    auto candidate = std::filesystem::temp_directory_path() /
                     ("zelnar-test-" + std::to_string(entropy()) + "-" + std::to_string(stamp) + "-" +
                      std::to_string(counter++));
    if (std::filesystem::create_directory(candidate)) {
      path_ = candidate;
      return;
    }
  }
}

TempDir::~TempDir() {
  // Every call uses the error_code overloads so the destructor never throws; failures are ignored.
  std::error_code ignored;
  // Tests may leave read-only entries behind; make everything removable first.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
  }
  std::filesystem::remove_all(path_, ignored);
}

std::unique_ptr<InstallerState> MakeState() {
  auto state = std::make_unique<InstallerState>();
  std::memset(static_cast<void*>(state.get()), 0, sizeof(InstallerState));
  // The lock is set up after the memset, which would otherwise clear it.
  InitLock(&state->lock);
  return state;
}

std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::filesystem::path& file, const std::vector<uint8_t>& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void WriteFileText(const std::filesystem::path& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
}

void MakeTree(const std::filesystem::path& root, const std::vector<std::string>& entries) {
  for (const std::string& entry : entries) {
    if (!entry.empty() && entry.back() == '/') {
      std::filesystem::create_directories(root / entry);
    } else {
      // For "a/b/c.txt" this creates a and a/b first, then the file.
      std::filesystem::create_directories((root / entry).parent_path());
      WriteFileText(root / entry, "x");
    }
  }
}
