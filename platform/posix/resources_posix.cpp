// Resources registered by tests and tools, standing in for a resource section.
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "platform/resources.h"

namespace {
struct ResourceTable {
  std::mutex mutex;                                           // guards bytes
  std::map<std::pair<int32_t, std::string>, std::string> bytes;  // (id, type) -> contents
};

ResourceTable& Table() {
  static ResourceTable table;
  return table;
}
}  // namespace

const char* LoadTextResource(ModuleHandle /*module*/, int32_t id, const char* type, int32_t* size) {
  ResourceTable& t = Table();
  std::lock_guard<std::mutex> guard(t.mutex);
  auto found = t.bytes.find({id, type});
  if (found == t.bytes.end()) return nullptr;
  *size = static_cast<int32_t>(found->second.size());
  // Entries are never changed in place, so the pointer lasts until re-registered.
  return found->second.data();
}

void RegisterTextResource(int32_t id, const char* type, const char* bytes, int32_t size) {
  ResourceTable& t = Table();
  std::lock_guard<std::mutex> guard(t.mutex);
  if (bytes == nullptr) {
    t.bytes.erase({id, type});
    return;
  }
  t.bytes[{id, type}] = std::string(bytes, static_cast<size_t>(size));
}

void ClearTextResources() {
  ResourceTable& t = Table();
  std::lock_guard<std::mutex> guard(t.mutex);
  t.bytes.clear();
}
