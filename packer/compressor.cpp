// Archive assembly: checks names and sizes, decides per entry between storing and
// compressing, runs the stream encoder (once per entry, or once for all entries of
// a solid archive) and lays out headers and data areas. The entries of a non-solid
// archive are independent and compressed on several threads, each result kept in its
// entry's slot so the bytes never depend on the thread count. Also the directory walk
// that turns command-line paths into sorted entries.
#include "packer/compressor.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <new>
#include <set>
#include <system_error>
#include <thread>

#include "packer/archive_writer.h"
#include "packer/compressor_stream.h"
#include "packer/crc32.h"

namespace fs = std::filesystem;

namespace {

// ---- names ------------------------------------------------------------------------

// Why a stored name cannot go into the archive, or empty when it can.
std::string NameProblem(const std::string& name) {
  if (name.empty()) return "empty entry name";
  if (name.size() > ENTRY_NAME_MAX) return "name longer than 259 bytes";
  if (name[0] == '\\' || name[0] == '/') return "absolute name";
  if (name.size() >= 2 && name[1] == ':') return "name with a drive letter";
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find('\\', start);
    if (end == std::string::npos) end = name.size();
    const std::string part = name.substr(start, end - start);
    if (part.empty()) return "empty path component";
    if (part == "." || part == "..") return "'.' or '..' in the name";
    start = end + 1;
  }
  for (unsigned char c : name) {
    if (c < 0x20 || c == '/' || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' || c == '>' || c == '|')
      return "character not allowed in Windows names";
  }
  return {};
}

// UTF-8 names from the file system become 8-bit (Latin-1, which Windows code page
// 1252 agrees with above 0x9F) names; false when a character has no such form.
bool ToEightBit(const std::string& utf8, std::string* out) {
  out->clear();
  for (size_t i = 0; i < utf8.size();) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      out->push_back(static_cast<char>(c));
      ++i;
    } else if ((c == 0xC2 || c == 0xC3) && i + 1 < utf8.size() &&
               (static_cast<unsigned char>(utf8[i + 1]) & 0xC0) == 0x80) {
      out->push_back(static_cast<char>(((c & 0x03) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3F)));
      i += 2;
    } else {
      return false;
    }
  }
  return true;
}

int64_t ModificationTime(const fs::path& path) {
  std::error_code ec;
  const auto stamp = fs::last_write_time(path, ec);
  if (ec) return 0;
  const auto system = std::chrono::file_clock::to_sys(stamp);
  return std::chrono::duration_cast<std::chrono::seconds>(system.time_since_epoch()).count();
}

// Reads the size bytes the file had when listed into dest.
bool ReadFileInto(const fs::path& path, uintmax_t size, uint8_t* dest) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  if (size > 0 && !in.read(reinterpret_cast<char*>(dest), static_cast<std::streamsize>(size))) return false;
  // A file that grew while being read keeps the size it had when listed.
  return true;
}

// An entry found by the walk; files are read once all are listed and sorted.
struct ListedEntry {
  ArchiveEntry entry;  // name, attributes and time; no contents yet
  fs::path path;       // where a file's contents are read from
  uintmax_t size = 0;  // a file's size when listed
};

bool ListFile(const fs::path& path, const std::string& name, std::vector<ListedEntry>* found, std::string* error) {
  std::error_code ec;
  const uintmax_t size = fs::file_size(path, ec);
  if (ec) {
    *error = path.string() + ": cannot read: " + ec.message();
    return false;
  }
  if (size > static_cast<uintmax_t>(INT32_MAX)) {
    *error = path.string() + ": file too large for the archive format (at most 2147483647 bytes)";
    return false;
  }
  ListedEntry listed;
  listed.entry.name = name;
  listed.entry.attributes = ENTRY_ATTRIBUTE_FILE;
  listed.entry.mtime = ModificationTime(path);
  listed.path = path;
  listed.size = size;
  found->push_back(std::move(listed));
  return true;
}

bool StoredName(const fs::path& relative, const fs::path& original, std::string* name, std::string* error) {
  // UTF-8 on every system (on Windows the native names are wide).
  const std::u8string utf8 = relative.generic_u8string();
  std::string generic(utf8.begin(), utf8.end());
  if (generic.find('\\') != std::string::npos) {
    *error = original.string() + ": backslash in a file name cannot be stored";
    return false;
  }
  std::replace(generic.begin(), generic.end(), '/', '\\');
  if (!ToEightBit(generic, name)) {
    *error = original.string() + ": name not representable in 8-bit names";
    return false;
  }
  const std::string problem = NameProblem(*name);
  if (!problem.empty()) {
    *error = original.string() + ": " + problem;
    return false;
  }
  return true;
}

// ---- independent entries on several threads -----------------------------------------

// Shared by the workers of one non-solid archive. Each worker takes the next entry of
// `order`, compresses it with an encoder of its own and leaves the result in that
// entry's slot; only one entry per worker is in work at a time.
struct ParallelWork {
  const std::vector<ArchiveEntry>* entries = nullptr;  // the archive's entries
  std::vector<size_t> order;                           // entries to compress, largest first
  const CompressOptions* options = nullptr;            // level, audio, the caller's progress callback
  uint64_t total = 0;                                  // bytes in all, for progress
  std::vector<std::vector<uint8_t>>* packed = nullptr; // per entry: data area when compressing paid
  std::vector<uint8_t>* compressed = nullptr;          // per entry: 1 when packed holds the data area
  std::vector<uint8_t>* audio = nullptr;               // per entry: 1 when it holds audio blocks
  std::atomic<size_t> next{0};                         // next position in order to hand out
  std::atomic<bool> stop{false};                       // cancelled or failed: hand out nothing more
  std::mutex report_lock;                              // serialises progress calls and the fields below
  uint64_t finished_bytes = 0;                         // bytes of the entries finished so far
  std::vector<uint64_t> in_flight;                     // per worker: bytes done of its current entry
  bool cancelled = false;                              // the caller's callback asked to stop
  std::string error;                                   // first failure, naming the entry
};

struct WorkerProgress {
  ParallelWork* work = nullptr;  // shared state
  size_t worker = 0;             // this worker's slot in in_flight
};

// Progress of one worker's entry, turned into bytes done across all workers. The
// caller's callback is called under the lock, so it never runs twice at once.
int ReportWorkerProgress(void* user, uint64_t done, uint64_t /*entry_total*/) {
  auto* progress = static_cast<WorkerProgress*>(user);
  ParallelWork& work = *progress->work;
  std::lock_guard<std::mutex> lock(work.report_lock);
  work.in_flight[progress->worker] = done;
  if (work.stop) return 1;
  if (work.options->progress == nullptr) return 0;
  uint64_t sum = work.finished_bytes;
  for (const uint64_t bytes : work.in_flight) sum += bytes;
  if (work.options->progress(work.options->progress_user, sum, work.total) != 0) {
    work.cancelled = true;
    work.stop = true;
    return 1;
  }
  return 0;
}

void CompressWorker(ParallelWork* work, size_t worker) {
  WorkerProgress progress{work, worker};
  CompressOptions options = *work->options;
  options.progress = ReportWorkerProgress;
  options.progress_user = &progress;
  while (!work->stop) {
    const size_t k = work->next.fetch_add(1);
    if (k >= work->order.size()) return;
    const size_t i = work->order[k];
    const ArchiveEntry& e = (*work->entries)[i];
    StreamResult r;
    try {
      r = CompressStream(EntryBytes(e), EntrySize(e), {StreamEntry{0, EntrySize(e)}}, options, 0, EntrySize(e));
    } catch (const std::bad_alloc&) {
      std::lock_guard<std::mutex> lock(work->report_lock);
      if (work->error.empty()) work->error = e.name + ": out of memory while compressing";
      work->stop = true;
      return;
    }
    if (r.cancelled) return;  // the flag that stopped it is set already
    {
      std::lock_guard<std::mutex> lock(work->report_lock);
      work->finished_bytes += EntrySize(e);
      work->in_flight[worker] = 0;
    }
    // Incompressible data are kept as they are.
    if (r.packed[0].size() < EntrySize(e)) {
      (*work->packed)[i] = std::move(r.packed[0]);
      (*work->compressed)[i] = 1;
      (*work->audio)[i] = r.audio[0] ? 1 : 0;
    }
  }
}

// Compresses every non-empty file entry on up to `threads` threads. False with a
// message ("cancelled", or one naming the entry) when the work did not finish.
bool CompressIndependently(const std::vector<ArchiveEntry>& entries, const CompressOptions& options, uint64_t total,
                           std::vector<std::vector<uint8_t>>* packed, std::vector<uint8_t>* compressed,
                           std::vector<uint8_t>* audio, std::string* error) {
  ParallelWork work;
  work.entries = &entries;
  work.options = &options;
  work.total = total;
  work.packed = packed;
  work.compressed = compressed;
  work.audio = audio;
  for (size_t i = 0; i < entries.size(); ++i)
    if ((entries[i].attributes & ENTRY_ATTRIBUTE_DIRECTORY) == 0 && EntrySize(entries[i]) > 0) work.order.push_back(i);
  // Largest first, so a big entry never starts last while the other threads idle.
  std::stable_sort(work.order.begin(), work.order.end(),
                   [&](size_t a, size_t b) { return EntrySize(entries[a]) > EntrySize(entries[b]); });
  size_t threads = options.threads > 0 ? static_cast<size_t>(options.threads)
                                       : std::max<size_t>(1, std::thread::hardware_concurrency());
  threads = std::max<size_t>(1, std::min(threads, work.order.size()));
  work.in_flight.assign(threads, 0);
  {
    std::vector<std::jthread> helpers;
    for (size_t t = 1; t < threads; ++t) {
      try {
        helpers.emplace_back(CompressWorker, &work, t);
      } catch (const std::system_error&) {
        break;  // fewer threads than hoped: the others take the remaining entries
      }
    }
    CompressWorker(&work, 0);
  }  // joins the helpers
  if (!work.error.empty()) {
    *error = work.error;
    return false;
  }
  if (work.cancelled || work.stop) {
    *error = "cancelled";
    return false;
  }
  return true;
}

}  // namespace

// ---- public operations ------------------------------------------------------------

uint32_t DosTimeFromUnix(int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  const std::tm* local = std::localtime(&t);
  if (local == nullptr || local->tm_year < 80) return (0u << 25) | (1u << 21) | (1u << 16);
  if (local->tm_year > 207) return (127u << 25) | (12u << 21) | (31u << 16) | (23u << 11) | (59u << 5) | 29u;
  return (static_cast<uint32_t>(local->tm_year - 80) << 25) | (static_cast<uint32_t>(local->tm_mon + 1) << 21) |
         (static_cast<uint32_t>(local->tm_mday) << 16) | (static_cast<uint32_t>(local->tm_hour) << 11) |
         (static_cast<uint32_t>(local->tm_min) << 5) | static_cast<uint32_t>(local->tm_sec / 2);
}

std::vector<uint8_t> CompressBlockData(const uint8_t* data, size_t size, int level, AudioChoice audio) {
  CompressOptions options;
  options.level = std::clamp(level, COMPRESS_LEVEL_MIN, COMPRESS_LEVEL_MAX);
  options.audio = audio;
  StreamResult result = CompressStream(data, size, {StreamEntry{0, size}}, options, 0, size);
  return std::move(result.packed[0]);
}

CompressResult CompressEntries(const std::vector<ArchiveEntry>& entries, const CompressOptions& given) {
  CompressResult result;
  CompressOptions options = given;
  options.level = std::clamp(options.level, COMPRESS_LEVEL_MIN, COMPRESS_LEVEL_MAX);
  uint64_t total = 0;
  std::set<std::string> seen;
  for (const ArchiveEntry& e : entries) {
    const std::string problem = NameProblem(e.name);
    if (!problem.empty()) {
      result.error = e.name + ": " + problem;
      return result;
    }
    std::string folded = e.name;
    std::transform(folded.begin(), folded.end(), folded.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (!seen.insert(folded).second) {
      result.error = e.name + ": duplicate entry name (names are compared without case, as Windows does)";
      return result;
    }
    if (EntrySize(e) > static_cast<size_t>(INT32_MAX)) {
      result.error = e.name + ": file too large for the archive format (at most 2147483647 bytes)";
      return result;
    }
    total += EntrySize(e);
  }

  const uint8_t method = static_cast<uint8_t>(METHOD_STORE + options.level);
  std::vector<std::vector<uint8_t>> packed(entries.size());
  std::vector<uint8_t> methods(entries.size(), METHOD_STORE);
  std::vector<bool> audio(entries.size(), false);
  std::vector<bool> continues(entries.size(), false);  // flag 0x0010

  auto is_directory = [](const ArchiveEntry& e) { return (e.attributes & ENTRY_ATTRIBUTE_DIRECTORY) != 0; };
  if (!options.store && !options.solid) {
    std::vector<uint8_t> compressed(entries.size(), 0), audio_flags(entries.size(), 0);
    if (!CompressIndependently(entries, options, total, &packed, &compressed, &audio_flags, &result.error))
      return result;
    for (size_t i = 0; i < entries.size(); ++i) {
      if (!compressed[i]) continue;
      methods[i] = method;
      audio[i] = audio_flags[i] != 0;
    }
  } else if (!options.store) {
    // One stream: every file from the first non-empty one on. Directories and the
    // empty files before it are stored and leave the decoder alone.
    std::vector<size_t> members;
    bool started = false;
    for (size_t i = 0; i < entries.size(); ++i) {
      if (is_directory(entries[i])) continue;
      if (!started && EntrySize(entries[i]) == 0) continue;
      started = true;
      members.push_back(i);
    }
    // The stream is the members back to back: read in place when they already lie
    // so in one buffer (CollectTree's joined), else copied together here. The first
    // member is never empty; addresses are compared as numbers, since the members
    // may live in separate buffers.
    std::vector<StreamEntry> ranges;
    const uint8_t* base = members.empty() ? nullptr : EntryBytes(entries[members[0]]);
    bool adjacent = true;
    size_t length = 0;
    for (size_t i : members) {
      const size_t size = EntrySize(entries[i]);
      if (size > 0 && reinterpret_cast<uintptr_t>(EntryBytes(entries[i])) != reinterpret_cast<uintptr_t>(base) + length)
        adjacent = false;
      ranges.push_back(StreamEntry{length, length + size});
      length += size;
    }
    std::vector<uint8_t> joined;
    if (!adjacent) {
      joined.reserve(length);
      for (size_t i : members) {
        const uint8_t* bytes = EntryBytes(entries[i]);
        joined.insert(joined.end(), bytes, bytes + EntrySize(entries[i]));
      }
      base = joined.data();
    }
    if (!members.empty()) {
      StreamResult r = CompressStream(base, length, ranges, options, 0, total);
      if (r.cancelled) {
        result.error = "cancelled";
        return result;
      }
      for (size_t k = 0; k < members.size(); ++k) {
        packed[members[k]] = std::move(r.packed[k]);
        methods[members[k]] = method;
        audio[members[k]] = r.audio[k];
        continues[members[k]] = k > 0;
      }
    }
  }

  size_t expected = 20;
  for (size_t i = 0; i < entries.size(); ++i)
    expected += FILE_HEADER_FIXED_BYTES + entries[i].name.size() +
                (methods[i] == METHOD_STORE ? EntrySize(entries[i]) : packed[i].size());
  result.archive.reserve(expected);
  AppendMarker(&result.archive);
  AppendMainHeader(&result.archive, options.solid ? ARCHIVE_FLAG_SOLID : 0);
  for (size_t i = 0; i < entries.size(); ++i) {
    const ArchiveEntry& e = entries[i];
    FileBlockFields f;
    f.name = e.name;
    f.flags = ENTRY_FLAG_HAS_DATA;
    // Stored entries never touch the decoder; in a solid archive they are marked like
    // their neighbours all the same.
    if (continues[i] || (options.solid && methods[i] == METHOD_STORE && i > 0)) f.flags |= ENTRY_FLAG_SOLID;
    const bool stored = methods[i] == METHOD_STORE;
    const uint8_t* area = stored ? EntryBytes(e) : packed[i].data();
    const size_t area_size = stored ? EntrySize(e) : packed[i].size();
    f.packed_size = static_cast<uint32_t>(area_size);
    f.unpacked_size = static_cast<uint32_t>(EntrySize(e));
    f.file_crc = Crc32(EntryBytes(e), EntrySize(e));
    f.file_time = DosTimeFromUnix(e.mtime);
    f.method = methods[i];
    f.attributes = e.attributes;
    AppendFileHeader(&result.archive, f);
    if (result.archive.size() + area_size > static_cast<size_t>(INT32_MAX)) {
      result.error = e.name + ": archive would exceed the format's 2147483647-byte limit";
      result.archive.clear();
      return result;
    }
    result.archive.insert(result.archive.end(), area, area + area_size);
    result.entries.push_back(EntryReport{e.name, f.unpacked_size, f.packed_size, f.method, audio[i]});
  }
  result.ok = true;
  return result;
}

bool CollectTree(const std::vector<std::string>& roots, std::vector<ArchiveEntry>* entries, std::string* error,
                 std::vector<uint8_t>* joined) {
  std::vector<ListedEntry> found;
  for (const std::string& root_text : roots) {
    const fs::path root(root_text);
    std::error_code ec;
    const fs::file_status status = fs::status(root, ec);
    if (ec || !fs::exists(status)) {
      *error = root_text + ": no such file or directory";
      return false;
    }
    if (fs::is_regular_file(status)) {
      std::string name;
      fs::path base = root.filename();
      if (!StoredName(base, root, &name, error)) return false;
      if (!ListFile(root, name, &found, error)) return false;
      continue;
    }
    if (!fs::is_directory(status)) {
      *error = root_text + ": not a regular file or directory";
      return false;
    }
    fs::recursive_directory_iterator it(root, fs::directory_options::none, ec);
    if (ec) {
      *error = root_text + ": cannot read directory: " + ec.message();
      return false;
    }
    for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (ec) break;
      const fs::path& path = it->path();
      std::string name;
      if (!StoredName(path.lexically_relative(root), path, &name, error)) return false;
      std::error_code kind_ec;
      if (it->is_directory(kind_ec)) {
        if (it->is_symlink(kind_ec)) it.disable_recursion_pending();  // no loops through links
        ListedEntry dir;
        dir.entry.name = name;
        dir.entry.attributes = ENTRY_ATTRIBUTE_DIRECTORY;
        dir.entry.mtime = ModificationTime(path);
        found.push_back(std::move(dir));
      } else if (it->is_regular_file(kind_ec)) {
        if (!ListFile(path, name, &found, error)) return false;
      }
      // Sockets, devices and dangling links have no place in an archive: left out.
    }
    if (ec) {
      *error = root_text + ": cannot read directory: " + ec.message();
      return false;
    }
  }
  std::stable_sort(found.begin(), found.end(),
                   [](const ListedEntry& a, const ListedEntry& b) { return a.entry.name < b.entry.name; });
  for (size_t i = 1; i < found.size(); ++i) {
    if (found[i].entry.name == found[i - 1].entry.name) {
      *error = found[i].entry.name + ": given twice";
      return false;
    }
  }

  // Contents, in entry order: into one buffer when asked, else each into its entry.
  size_t offset = 0;
  if (joined != nullptr) {
    uintmax_t all = 0;
    for (const ListedEntry& listed : found) all += listed.size;
    if (all > static_cast<uintmax_t>(SIZE_MAX)) {
      *error = "the files given do not fit in memory together";
      return false;
    }
    joined->clear();
    joined->resize(static_cast<size_t>(all));
  }
  for (ListedEntry& listed : found) {
    if ((listed.entry.attributes & ENTRY_ATTRIBUTE_DIRECTORY) != 0) continue;
    uint8_t* dest = nullptr;
    if (joined != nullptr) {
      dest = joined->data() + offset;
      offset += static_cast<size_t>(listed.size);
      if (listed.size > 0) {
        listed.entry.view = dest;
        listed.entry.view_size = static_cast<size_t>(listed.size);
      }
    } else {
      listed.entry.data.resize(static_cast<size_t>(listed.size));
      dest = listed.entry.data.data();
    }
    if (!ReadFileInto(listed.path, listed.size, dest)) {
      *error = listed.path.string() + ": cannot read";
      return false;
    }
  }
  entries->reserve(entries->size() + found.size());
  for (ListedEntry& listed : found) entries->push_back(std::move(listed.entry));
  return true;
}
