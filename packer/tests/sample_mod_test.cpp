// The sample mod: shaped like the delivered one, the same bytes for the same seed,
// and each file a well-formed instance of its kind (WAV, icon, zip package) whose
// content is real: audible, not clipped, and predictable the way sound is.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>

#include "packer/crc32.h"
#include "packer/sample_mod.h"
#include "packer/zip_writer.h"
#include "tests/support/test_support.h"

namespace {

// Reads a little-endian 16-bit value from b[at] and b[at + 1]; there is no bounds check, so the
// caller must know that at + 1 is inside the buffer.
uint32_t Get16(const std::vector<uint8_t>& b, size_t at) { return b[at] | (b[at + 1] << 8); }
// Joins two little-endian halves, low half first; for example, the bytes 50 4B 05 06 read as
// 0x06054B50.
uint32_t Get32(const std::vector<uint8_t>& b, size_t at) { return Get16(b, at) | (Get16(b, at + 2) << 16); }

bool EndsWith(const std::string& s, const std::string& tail) {
  // The size test runs before compare, so a tail longer than s gives false instead of an
  // out-of-range start position.
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Built once, on first use, and shared by every test in this program; the determinism and on-disk
// tests compare fresh output against this copy, so MakeSampleMod must give equal bytes for equal
// seeds.
const std::vector<SampleFile>& Sample() {
  static const std::vector<SampleFile> files = MakeSampleMod(SAMPLE_DEFAULT_SEED);
  return files;
}

// ---- shape and determinism ---------------------------------------------------------

TEST(SampleMod, HasTheShapeOfTheDeliveredMod) {
  const std::vector<std::string> dirs = SampleDirectories();
  // The directory order is compared as well as the set of names.
  EXPECT_EQ(dirs, (std::vector<std::string>{"zelnar", "zelnar/docs", "zelnar/sound", "_optional"}));
  const std::set<std::string> known(dirs.begin(), dirs.end());
  std::set<std::string> names;
  uint64_t total = 0;
  std::map<std::string, int> kinds;
  for (const SampleFile& f : Sample()) {
    EXPECT_TRUE(names.insert(f.path).second) << "duplicate " << f.path;
    // The text before the last '/' must be one of the listed directories, so a file in an unlisted
    // subdirectory fails. A path with no '/' fails too, because rfind gives npos and substr then
    // returns the whole path.
    EXPECT_EQ(known.count(f.path.substr(0, f.path.rfind('/'))), 1u) << f.path;
    EXPECT_FALSE(f.bytes.empty()) << f.path;
    total += f.bytes.size();
    // The key is everything from the last '.', so every sample path must contain a dot; without
    // one, substr(npos) throws.
    kinds[f.path.substr(f.path.rfind('.'))]++;
  }
  EXPECT_EQ(Sample().size(), 30u);
  // The 30 files together must come to between 14 MiB and 18 MiB.
  EXPECT_GT(total, 14u * 1024 * 1024);
  EXPECT_LT(total, 18u * 1024 * 1024);
  EXPECT_GE(kinds[".wav"], 10);
  EXPECT_GE(kinds[".pk3"], 3);
  EXPECT_EQ(names.count("zelnar/readme.html"), 1u);
  EXPECT_EQ(names.count("zelnar/zelnar.ico"), 1u);
  EXPECT_EQ(names.count("_optional/autoexec.cfg"), 1u);
  EXPECT_EQ(names.count("_optional/q3config-zelnar.cfg"), 1u);
}

TEST(SampleMod, SameSeedSameBytesOtherSeedOtherBytes) {
  const std::vector<SampleFile> again = MakeSampleMod(SAMPLE_DEFAULT_SEED);
  ASSERT_EQ(again.size(), Sample().size());
  for (size_t i = 0; i < again.size(); ++i) {
    EXPECT_EQ(again[i].path, Sample()[i].path);
    EXPECT_TRUE(again[i].bytes == Sample()[i].bytes) << again[i].path;
  }
  const std::vector<SampleFile> other = MakeSampleMod(SAMPLE_DEFAULT_SEED + 1);
  ASSERT_EQ(other.size(), Sample().size());
  int differing = 0;
  // Each comparison adds 1 when the two files' bytes differ and 0 when they match; more than 20 of
  // the 30 must change with the seed.
  for (size_t i = 0; i < other.size(); ++i) differing += other[i].bytes != Sample()[i].bytes;
  EXPECT_GT(differing, 20);  // the icon and a fixed text may coincide; content does not
}

// Fixed values of the sample, so a change of any compiler or platform that would
// alter its bytes shows here and not as a puzzling change of benchmark figures.
TEST(SampleMod, ContentIsPinnedAcrossBuilds) {
  uint32_t crc = 0;
  // The CRC is chained through the files in list order starting from 0, so it pins both the bytes
  // and the order of the files, but not their paths.
  for (const SampleFile& f : Sample()) crc = Crc32(f.bytes.data(), f.bytes.size(), crc);
  EXPECT_EQ(crc, 0x7BC101A0u);
  EXPECT_EQ(FixedSine(0), 0);
  // The phase is a full turn over 2^32, so 0x40000000 is a quarter turn and gives the positive
  // peak; the peak is 32767 rather than 32768, so the negative peak at three quarters mirrors it
  // exactly.
  EXPECT_EQ(FixedSine(0x40000000u), 32767);
  EXPECT_EQ(FixedSine(0x80000000u), 0);
  EXPECT_EQ(FixedSine(0xC0000000u), -32767);
  // 30 degrees: half of full scale, within a count.
  EXPECT_NEAR(FixedSine(0x15555555u), 16384, 30);
  // 1024 steps of 2^20 walk the first quarter turn, from 0 up to (1023 + 1) << 20 = 0x40000000;
  // the output must never fall over that range. Adding 0x80000000 is half a turn, which must
  // negate the value.
  for (uint32_t step = 0; step < 1024; ++step) {
    ASSERT_LE(FixedSine(step << 20), FixedSine((step + 1) << 20)) << step;               // rising quarter
    ASSERT_EQ(FixedSine(step << 20), -FixedSine((step << 20) + 0x80000000u)) << step;    // odd symmetry
  }
}

// ---- sounds ----------------------------------------------------------------------

struct Wave {
  int32_t channels;             // 1 or 2
  int32_t bits;                 // 8 or 16
  int32_t rate;                 // samples per second
  std::vector<int32_t> samples; // interleaved, 16-bit scale
};

// Accepts only the plain 44-byte layout: RIFF header, a 16-byte fmt chunk at offset 12 and the
// data chunk at offset 36. Any other chunk order fails the checks. A buffer shorter than 44 bytes
// returns no samples, so the caller's ASSERT stops.
Wave ReadWave(const std::string& name, const std::vector<uint8_t>& b) {
  Wave w{};
  EXPECT_GE(b.size(), 44u) << name;
  if (b.size() < 44) return w;
  EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF") << name;
  // The RIFF size counts every byte after the 'RIFF' tag and the size field itself, which is the
  // file length minus 8.
  EXPECT_EQ(Get32(b, 4), b.size() - 8) << name;
  EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ") << name;
  EXPECT_EQ(Get16(b, 20), 1u) << name << ": PCM";
  w.channels = static_cast<int32_t>(Get16(b, 22));
  w.rate = static_cast<int32_t>(Get32(b, 24));
  w.bits = static_cast<int32_t>(Get16(b, 34));
  const uint32_t align = Get16(b, 32);
  // Block align is the size of one frame; for example, 2 channels of 16 bits give 4, and the byte
  // rate checked next is then rate * 4.
  EXPECT_EQ(align, static_cast<uint32_t>(w.channels * w.bits / 8)) << name;
  EXPECT_EQ(Get32(b, 28), w.rate * align) << name;
  EXPECT_EQ(std::string(b.begin() + 36, b.begin() + 40), "data") << name;
  EXPECT_EQ(Get32(b, 40), b.size() - 44) << name;
  // The data must hold whole frames only.
  EXPECT_EQ((b.size() - 44) % align, 0u) << name;
  // The loop steps by the sample width. 8-bit samples are unsigned with 128 as silence; they are
  // re-centred and scaled by 256, so byte 255 becomes 127 * 256 = 32512. 16-bit samples are read
  // as signed through the int16_t cast.
  for (size_t i = 44; i + w.bits / 8 <= b.size(); i += w.bits / 8) {
    w.samples.push_back(w.bits == 8 ? (b[i] - 128) * 256 : static_cast<int16_t>(Get16(b, i)));
  }
  return w;
}

TEST(SampleMod, SoundsAreWellFormedAudibleAndPredictable) {
  std::set<std::pair<int32_t, int32_t>> formats;
  int tonal = 0;
  for (const SampleFile& f : Sample()) {
    if (!EndsWith(f.path, ".wav")) continue;
    const Wave w = ReadWave(f.path, f.bytes);
    ASSERT_FALSE(w.samples.empty()) << f.path;
    formats.insert({w.bits, w.channels});
    double energy = 0, residual = 0;
    size_t clipped = 0;
    const size_t ch = static_cast<size_t>(w.channels);
    // Samples are interleaved, so i - ch is the previous sample of the same channel. Starting at 2
    // * ch guarantees that both earlier samples exist.
    for (size_t i = 2 * ch; i < w.samples.size(); ++i) {
      const double x = w.samples[i];
      // The guess extends the line through the two previous samples; for example, 100 then 200
      // predicts 300. A smooth tone leaves a small residual.
      const double predicted = 2.0 * w.samples[i - ch] - w.samples[i - 2 * ch];  // straight-line guess
      energy += x * x;
      residual += (x - predicted) * (x - predicted);
      // A sample counts as clipped if it lies within 256, one 8-bit step, of full scale. This
      // means the 8-bit extremes, 32512 and -32768, both count.
      clipped += std::abs(w.samples[i]) >= 32767 - 256;
    }
    // The divisor includes the first 2 * ch samples that the loop skipped.
    const double rms = std::sqrt(energy / static_cast<double>(w.samples.size()));
    EXPECT_GT(rms, 1000.0) << f.path << ": too quiet to be real content";
    EXPECT_LT(static_cast<double>(clipped) / static_cast<double>(w.samples.size()), 0.01) << f.path << ": clipped";
    // Every sound but the noise bursts is far more predictable than its own level;
    // the bursts still gain from prediction.
    EXPECT_LT(residual, energy * 0.6) << f.path;
    // A sound is counted as tonal when prediction removes more than 90% of its energy; at least
    // ten sounds must qualify.
    tonal += residual < energy * 0.1;
  }
  // Every combination of 8 or 16 bits with mono or stereo must occur among the sounds.
  EXPECT_EQ(formats, (std::set<std::pair<int32_t, int32_t>>{{8, 1}, {8, 2}, {16, 1}, {16, 2}}));
  EXPECT_GE(tonal, 10);
}

TEST(SampleMod, WavWriterStoresEightBitSamplesOffsetAndSixteenBitAsIs) {
  const std::vector<int16_t> samples = {0, 32767, -32768, 256, -256};
  // Each 8-bit byte is the sample shifted down by 8 plus 128. So 32767 gives 127 + 128 = 255,
  // -32768 gives 0, 256 gives 129, and -256 shifts to -1, giving 127.
  const std::vector<uint8_t> eight = MakeWav(samples, 1, 8000, 8);
  EXPECT_EQ(std::vector<uint8_t>(eight.begin() + 44, eight.end()), (std::vector<uint8_t>{128, 255, 0, 129, 127}));
  const std::vector<uint8_t> sixteen = MakeWav(samples, 1, 8000, 16);
  // 44 header bytes plus 5 samples of 2 bytes each.
  ASSERT_EQ(sixteen.size(), 44u + 10u);
  // Offset 46 is the second sample; 16-bit samples are stored unchanged, so the bit patterns come
  // back exactly.
  EXPECT_EQ(Get16(sixteen, 46), 0x7FFFu);
  EXPECT_EQ(Get16(sixteen, 48), 0x8000u);
}

// ---- icon and packages --------------------------------------------------------------

TEST(SampleMod, IconIsAValidIconFileWithTwoImages) {
  const SampleFile* icon = nullptr;
  for (const SampleFile& f : Sample()) {
    if (f.path == "zelnar/zelnar.ico") icon = &f;
  }
  ASSERT_NE(icon, nullptr);
  const std::vector<uint8_t>& b = icon->bytes;
  // The buffer must hold at least the 6-byte header and two 16-byte directory entries.
  ASSERT_GE(b.size(), 6u + 32u);
  EXPECT_EQ(Get16(b, 0), 0u);
  EXPECT_EQ(Get16(b, 2), 1u);  // icon, not cursor
  ASSERT_EQ(Get16(b, 4), 2u);
  // The images must follow the directory back to back, in directory order; each one's offset is
  // the running sum of the sizes before it.
  uint32_t expected_offset = 6 + 16 * 2;
  for (int i = 0; i < 2; ++i) {
    const size_t entry = 6 + 16 * static_cast<size_t>(i);
    // A width byte of 0 stands for 256 pixels.
    const uint32_t size = b[entry] == 0 ? 256 : b[entry];
    const uint32_t bytes = Get32(b, entry + 8), offset = Get32(b, entry + 12);
    EXPECT_EQ(offset, expected_offset);
    ASSERT_LE(static_cast<size_t>(offset) + bytes, b.size());
    EXPECT_EQ(Get32(b, offset), 40u);                 // BITMAPINFOHEADER
    EXPECT_EQ(Get32(b, offset + 4), size);
    // The bitmap height covers both the colour image and the mask, so it is twice the width.
    EXPECT_EQ(Get32(b, offset + 8), 2 * size);        // colour plus mask rows
    EXPECT_EQ(Get16(b, offset + 14), 32u);
    // The mask has 1 bit per pixel, with rows padded to 32 bits; a width of 48 gives (48 + 31) /
    // 32 * 4 = 8 bytes.
    const uint32_t mask_row = (size + 31) / 32 * 4;
    // For a 32-pixel image: 40 + 32 * 32 * 4 + 4 * 32 = 4264 bytes.
    EXPECT_EQ(bytes, 40 + size * size * 4 + mask_row * size);
    expected_offset += bytes;
  }
  // No bytes may follow the last image.
  EXPECT_EQ(expected_offset, b.size());
}

struct ZipEntry {
  std::string name;  // entry name
  uint32_t crc;      // stored CRC-32
  uint32_t size;     // stored size
  uint32_t local;    // offset of the local header
};

// Reads a zip archive's central directory and checks each entry against its local
// header and data. Any structural fault fails the test.
std::vector<ZipEntry> ReadZip(const std::string& name, const std::vector<uint8_t>& b) {
  std::vector<ZipEntry> entries;
  EXPECT_GE(b.size(), 22u) << name;
  if (b.size() < 22) return entries;
  // The code assumes the archive has no comment, so the 22-byte end record is the last 22 bytes of
  // the file.
  const size_t end = b.size() - 22;
  EXPECT_EQ(Get32(b, end), 0x06054B50u) << name;
  // Offsets 10, 12 and 16 of the end record hold the total entry count, the directory size and the
  // directory's offset.
  const uint32_t count = Get16(b, end + 10), dir_size = Get32(b, end + 12), dir_at = Get32(b, end + 16);
  // The central directory must end exactly where the end record begins.
  EXPECT_EQ(static_cast<size_t>(dir_at) + dir_size, end) << name;
  size_t at = dir_at;
  for (uint32_t i = 0; i < count; ++i) {
    EXPECT_EQ(Get32(b, at), 0x02014B50u) << name;
    // A central header is 46 fixed bytes followed by the name. The name length is at 28, the CRC
    // at 16, the uncompressed size at 24 and the local header offset at 42.
    ZipEntry e{std::string(b.begin() + static_cast<long>(at) + 46, b.begin() + static_cast<long>(at) + 46 + Get16(b, at + 28)),
               Get32(b, at + 16), Get32(b, at + 24), Get32(b, at + 42)};
    // Method 0 means stored, so the compressed size at offset 20 must equal the uncompressed size.
    EXPECT_EQ(Get16(b, at + 10), 0u) << e.name << ": stored";
    EXPECT_EQ(Get32(b, at + 20), e.size) << e.name;
    // The next header begins after the name, the extra field (length at 30) and the comment
    // (length at 32).
    at += 46 + e.name.size() + Get16(b, at + 30) + Get16(b, at + 32);
    EXPECT_EQ(Get32(b, e.local), 0x04034B50u) << e.name;
    // A local header is 30 fixed bytes, and its name and extra-field lengths sit at 26 and 28; the
    // data starts after all of them.
    const size_t data = e.local + 30 + Get16(b, e.local + 26) + Get16(b, e.local + 28);
    EXPECT_EQ(std::string(b.begin() + static_cast<long>(e.local) + 30, b.begin() + static_cast<long>(e.local) + 30 + e.name.size()), e.name);
    EXPECT_LE(data + e.size, dir_at) << e.name;
    // Recomputing the CRC over the stored data checks the data and both headers against each
    // other.
    EXPECT_EQ(Crc32(b.data() + data, e.size), e.crc) << e.name;
    entries.push_back(e);
  }
  // The directory must be used up exactly, with no leftover or overrun bytes.
  EXPECT_EQ(at, end) << name;
  return entries;
}

TEST(SampleMod, PackagesAreValidZipArchivesOfTexturesMapsAndTexts) {
  std::set<std::string> extensions;
  for (const SampleFile& f : Sample()) {
    if (!EndsWith(f.path, ".pk3")) continue;
    const std::vector<ZipEntry> entries = ReadZip(f.path, f.bytes);
    // Each package must hold at least five entries. The six extensions below may be spread across
    // any of the packages.
    EXPECT_GE(entries.size(), 5u) << f.path;
    for (const ZipEntry& e : entries) extensions.insert(e.name.substr(e.name.rfind('.')));
  }
  for (const char* ext : {".tga", ".bmp", ".map", ".shader", ".arena", ".menu"}) {
    EXPECT_EQ(extensions.count(ext), 1u) << ext;
  }
}

TEST(ZipWriter, EmptyAndSmallArchivesHaveExactLayout) {
  ZipWriter empty;
  const std::vector<uint8_t> none = ZipFinish(&empty);
  // With no entries, the archive is nothing but the end record.
  EXPECT_EQ(none.size(), 22u);
  EXPECT_TRUE(ReadZip("empty", none).empty());

  ZipWriter zip;
  ZipAddStored(&zip, "a.txt", {'h', 'i'});
  ZipAddStored(&zip, "dir/b.txt", {});
  const std::vector<uint8_t> bytes = ZipFinish(&zip);
  const std::vector<ZipEntry> entries = ReadZip("small", bytes);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].name, "a.txt");
  EXPECT_EQ(entries[0].crc, 0xD8932AACu);  // CRC-32 of "hi"
  EXPECT_EQ(entries[1].size, 0u);
  // Local header 30 bytes + "a.txt" 5 bytes + data 2 bytes = 37. This means the writer adds no
  // extra field and no data descriptor.
  EXPECT_EQ(entries[1].local, 30u + 5u + 2u);
}

// ---- writing to disk --------------------------------------------------------------

TEST(SampleMod, WriteMakesTheFilesAndRefusesToOverwriteUnlessAsked) {
  TempDir dir;
  const std::string target = (dir.path() / "sample").string();
  uint64_t total = 0;
  size_t count = 0;
  std::string error;
  // The target does not exist yet, so this call needs no force flag.
  ASSERT_TRUE(WriteSampleMod(target, SAMPLE_DEFAULT_SEED, false, &total, &count, &error)) << error;
  EXPECT_EQ(count, Sample().size());
  uint64_t expected_total = 0;
  for (const SampleFile& f : Sample()) {
    const auto path = std::filesystem::path(target) / f.path;
    EXPECT_TRUE(ReadFileBytes(path) == f.bytes) << f.path;
    // Every file gets the same fixed modification time, so the on-disk tree depends only on the
    // seed.
    EXPECT_EQ(std::filesystem::last_write_time(path), SampleFileTime()) << f.path;
    expected_total += f.bytes.size();
  }
  EXPECT_EQ(total, expected_total);
  // The files are staged in a sibling ".partial" directory, and it must be gone once the write
  // succeeds.
  EXPECT_FALSE(std::filesystem::exists(target + ".partial"));

  // A second run into the same place is refused and leaves the first intact.
  WriteFileText(std::filesystem::path(target) / "mine.txt", "keep");
  // The output counters may be null when the caller does not want them.
  EXPECT_FALSE(WriteSampleMod(target, 8, false, nullptr, nullptr, &error));
  EXPECT_NE(error.find(target), std::string::npos) << error;
  EXPECT_NE(error.find("--force"), std::string::npos) << error;
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(target) / "mine.txt"));
  // Sample()[0] is the readme; the check relies on it coming first in the list.
  EXPECT_TRUE(ReadFileBytes(std::filesystem::path(target) / "zelnar/readme.html") == Sample()[0].bytes);

  // Asked to replace: the old tree is gone, the new seed's files are there.
  ASSERT_TRUE(WriteSampleMod(target, 8, true, &total, nullptr, &error)) << error;
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(target) / "mine.txt"));
  // Seed 8 gives a different readme, which shows the tree really was replaced.
  EXPECT_FALSE(ReadFileBytes(std::filesystem::path(target) / "zelnar/readme.html") == Sample()[0].bytes);
  EXPECT_FALSE(std::filesystem::exists(target + ".partial"));

  // A plain file in the way is refused by name.
  WriteFileText(dir.path() / "plain", "x");
  // Even with the force flag set, an existing plain file is not replaced.
  EXPECT_FALSE(WriteSampleMod((dir.path() / "plain").string(), 1, true, nullptr, nullptr, &error));
  EXPECT_NE(error.find("not a directory"), std::string::npos) << error;
}

}  // namespace
