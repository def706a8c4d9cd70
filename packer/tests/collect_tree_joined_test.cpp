// CollectTree can read every file into one buffer, which a solid archive is then
// compressed from in place: the archive must be the same bytes as from entries
// that hold their own contents, and entries viewing scattered bytes must still work.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "packer/compressor.h"
#include "packer/tests/compressor_test_support.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;

void WriteBytes(const fs::path& file, const std::vector<uint8_t>& bytes) {
  WriteFileText(file, std::string(bytes.begin(), bytes.end()));
}

// A small mod: directories, an empty file first in name order, text, sound, noise.
fs::path MakeMod(const fs::path& root) {
  const fs::path mod = root / "mod";
  fs::create_directories(mod / "zelnar" / "sound");
  WriteBytes(mod / "a_empty.cfg", {});
  WriteBytes(mod / "zelnar" / "readme.txt", TextLike(60000, 1));
  WriteBytes(mod / "zelnar" / "noise.bin", RandomBytes(5000, 2));
  WriteBytes(mod / "zelnar" / "sound" / "hit.wav", PcmWave(20000, 2, 2, 3));
  WriteBytes(mod / "zelnar" / "z_empty.txt", {});
  WriteBytes(mod / "zelnar" / "zz_records.bin", StructuredBinary(30000, 4));
  return mod;
}

TEST(CollectTreeJoined, FilesLieBackToBackInEntryOrder) {
  TempDir dir;
  const fs::path mod = MakeMod(dir.path());
  std::vector<ArchiveEntry> own, viewing;
  std::vector<uint8_t> joined;
  std::string error;
  ASSERT_TRUE(CollectTree({mod.string()}, &own, &error)) << error;
  ASSERT_TRUE(CollectTree({mod.string()}, &viewing, &error, &joined)) << error;
  ASSERT_EQ(own.size(), viewing.size());
  size_t offset = 0;
  for (size_t i = 0; i < own.size(); ++i) {
    EXPECT_EQ(viewing[i].name, own[i].name);
    EXPECT_TRUE(viewing[i].data.empty()) << viewing[i].name;
    ASSERT_EQ(EntrySize(viewing[i]), own[i].data.size()) << own[i].name;
    if (own[i].data.empty()) continue;
    EXPECT_EQ(EntryBytes(viewing[i]), joined.data() + offset) << own[i].name;
    EXPECT_TRUE(std::equal(own[i].data.begin(), own[i].data.end(), EntryBytes(viewing[i]))) << own[i].name;
    offset += own[i].data.size();
  }
  EXPECT_EQ(offset, joined.size());
}

TEST(CollectTreeJoined, SameArchiveFromOneBufferOrMany) {
  TempDir dir;
  const fs::path mod = MakeMod(dir.path());
  std::vector<ArchiveEntry> own, viewing;
  std::vector<uint8_t> joined;
  std::string error;
  ASSERT_TRUE(CollectTree({mod.string()}, &own, &error)) << error;
  ASSERT_TRUE(CollectTree({mod.string()}, &viewing, &error, &joined)) << error;

  // The same views in reverse buffer order: not adjacent, so copied together.
  std::vector<uint8_t> reversed(joined.size());
  std::vector<ArchiveEntry> scattered = viewing;
  size_t end = reversed.size();
  for (ArchiveEntry& e : scattered) {
    if (e.view == nullptr) continue;
    end -= e.view_size;
    std::copy(e.view, e.view + e.view_size, reversed.begin() + static_cast<std::ptrdiff_t>(end));
    e.view = reversed.data() + end;
  }

  for (int level : {1, 2, 4}) {
    for (bool solid : {false, true}) {
      CompressOptions options;
      options.level = level;
      options.solid = solid;
      CompressResult reference;
      ASSERT_EQ(RoundTripProblem(own, options, &reference), "") << "level " << level << (solid ? " solid" : "");
      const CompressResult from_joined = CompressEntries(viewing, options);
      const CompressResult from_scattered = CompressEntries(scattered, options);
      ASSERT_TRUE(from_joined.ok && from_scattered.ok);
      EXPECT_TRUE(from_joined.archive == reference.archive) << "level " << level << (solid ? " solid" : "");
      EXPECT_TRUE(from_scattered.archive == reference.archive) << "level " << level << (solid ? " solid" : "");
    }
  }
}

}  // namespace
