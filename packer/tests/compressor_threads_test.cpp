// The entries of a non-solid archive are compressed on several threads: the archive
// must not depend on the thread count, progress must stay one sensible count across
// the threads, and cancelling from the callback must stop every thread.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "packer/compressor.h"
#include "packer/tests/compressor_test_support.h"

namespace {

// Entries of every kind and size, the largest not first, so that threads finish
// out of order; one random entry stays stored.
std::vector<ArchiveEntry> MixedEntries() {
  std::vector<ArchiveEntry> entries;
  entries.push_back(DirectoryEntry("data"));
  entries.push_back(FileEntry("data\\a_small.txt", TextLike(3000, 1)));
  entries.push_back(FileEntry("data\\b_empty.txt", {}));
  entries.push_back(FileEntry("data\\c_random.bin", RandomBytes(40000, 2)));
  entries.push_back(FileEntry("data\\d_large.txt", TextLike(300000, 3)));
  entries.push_back(FileEntry("data\\e_sound.wav", PcmWave(30000, 2, 2, 4)));
  entries.push_back(FileEntry("data\\f_records.bin", StructuredBinary(150000, 5)));
  entries.push_back(FileEntry("data\\g_tiny.txt", {'x'}));
  return entries;
}

TEST(CompressorThreads, SameArchiveWhateverTheThreadCount) {
  const std::vector<ArchiveEntry> entries = MixedEntries();
  for (int level : {1, 2, 5}) {
    CompressOptions options;
    options.level = level;
    options.threads = 1;
    CompressResult one;
    ASSERT_EQ(RoundTripProblem(entries, options, &one), "") << "level " << level;
    bool some_stored = false, some_packed = false;
    for (const EntryReport& r : one.entries) {
      if (r.unpacked == 0) continue;
      (r.method == 0x30 ? some_stored : some_packed) = true;
    }
    EXPECT_TRUE(some_stored && some_packed) << "the fixture should hold both kinds";
    for (int threads : {2, 3, 16}) {
      options.threads = threads;
      const CompressResult many = CompressEntries(entries, options);
      ASSERT_TRUE(many.ok) << many.error;
      EXPECT_TRUE(many.archive == one.archive) << "level " << level << ", " << threads << " threads";
    }
  }
}

struct ProgressLog {
  std::mutex lock;                 // guards calls
  std::vector<uint64_t> calls;     // bytes done, in call order
  uint64_t total = 0;              // the total of the last call
  std::atomic<int> inside{0};      // callbacks running right now
  bool overlapped = false;         // two ran at once
  size_t cancel_after = SIZE_MAX;  // answer "stop" from this call on
};

int LogProgress(void* user, uint64_t done, uint64_t total) {
  auto* log = static_cast<ProgressLog*>(user);
  if (log->inside.fetch_add(1) != 0) log->overlapped = true;
  int answer = 0;
  {
    std::lock_guard<std::mutex> guard(log->lock);
    log->calls.push_back(done);
    log->total = total;
    if (log->calls.size() > log->cancel_after) answer = 1;
  }
  log->inside.fetch_sub(1);
  return answer;
}

TEST(CompressorThreads, ProgressCountsBytesAcrossThreads) {
  const std::vector<ArchiveEntry> entries = MixedEntries();
  uint64_t total = 0;
  for (const ArchiveEntry& e : entries) total += e.data.size();
  ProgressLog log;
  CompressOptions options;
  options.threads = 3;
  options.progress = LogProgress;
  options.progress_user = &log;
  ASSERT_TRUE(CompressEntries(entries, options).ok);
  ASSERT_FALSE(log.calls.empty());
  EXPECT_FALSE(log.overlapped);
  EXPECT_EQ(log.total, total);
  for (size_t i = 1; i < log.calls.size(); ++i) EXPECT_LE(log.calls[i - 1], log.calls[i]) << "call " << i;
  EXPECT_LE(log.calls.back(), total);
}

TEST(CompressorThreads, CancelStopsEveryThread) {
  for (int threads : {1, 3}) {
    ProgressLog log;
    log.cancel_after = 0;  // the first call already asks to stop
    CompressOptions options;
    options.threads = threads;
    options.progress = LogProgress;
    options.progress_user = &log;
    const CompressResult result = CompressEntries(MixedEntries(), options);
    EXPECT_FALSE(result.ok) << threads << " threads";
    EXPECT_EQ(result.error, "cancelled") << threads << " threads";
    EXPECT_TRUE(result.archive.empty());
    // Once one thread is told to stop the others stop asking: the callback is not
    // called again.
    EXPECT_EQ(log.calls.size(), 1u) << threads << " threads";
  }
}

}  // namespace
