// POSIX stand-in for the machine registry: keys and values in memory, names
// compared without regard to letter case as the registry does. The store is
// process-wide and guarded by one mutex; key handles are copies of key names, so
// a key removed while open simply stops answering.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/registry.h"

namespace {
// Value names are matched with SameName, so a later write of "PATH" to a value first written as
// "Path" replaces its data but keeps the first spelling.
struct StoredValue {
  std::string name;  // value name as written
  std::string data;  // the string stored
};

// Key names are flat strings with no parent and child relation: writing "A\\B" creates only that
// key, so OpenMachineKey("A") still returns null.
struct StoredKey {
  std::string name;                 // subkey path as written, without outer backslashes
  std::vector<StoredValue> values;  // in the order they were first written
};

// There is one instance, from TheStore, and every public function takes the mutex before it
// touches keys or file_loaded.
struct Store {
  std::mutex mutex;             // guards everything below
  std::vector<StoredKey> keys;  // every key that exists
  // It is set before the file is read, so a missing or unreadable file is not tried again until
  // ClearMachineRegistry resets it.
  bool file_loaded = false;     // ZELNAR_REGISTRY_FILE has been read (or was absent)
};

Store& TheStore() {
  static Store store;
  return store;
}

// This caps the bytes handed to ParseInto at 1 MiB, which also keeps the length within int32_t.
constexpr long MAX_REGISTRY_FILE = 1 << 20;

// Strips every leading and trailing backslash but none inside, so "\\Software\\X\\" becomes
// "Software\\X"; null gives an empty name.
std::string Trimmed(const char* text) {
  std::string s = text != nullptr ? text : "";
  while (!s.empty() && s.back() == '\\') s.pop_back();
  size_t start = 0;
  while (start < s.size() && s[start] == '\\') ++start;
  return s.substr(start);
}

// Lengths must match first, then each byte is folded by std::tolower, so "Run" equals "RUN"; the
// unsigned char cast keeps bytes above 127 valid for tolower.
bool SameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

StoredKey* FindKey(Store& store, const std::string& name) {
  for (StoredKey& key : store.keys) {
    if (SameName(key.name, name)) return &key;
  }
  return nullptr;
}

// A missing key is appended at the end; an existing value is updated in place, keeping its
// position and its first spelling.
void StoreValue(Store& store, const std::string& subkey, const std::string& name, const std::string& data) {
  StoredKey* key = FindKey(store, subkey);
  if (key == nullptr) {
    store.keys.push_back(StoredKey{subkey, {}});
    // The pointer is taken after push_back, since growth may move every key.
    key = &store.keys.back();
  }
  for (StoredValue& value : key->values) {
    if (SameName(value.name, name)) {
      value.data = data;
      return;
    }
  }
  key->values.push_back(StoredValue{name, data});
}

// Counts each applied name=data line, including those that overwrite an earlier value.
int32_t ParseInto(Store& store, const char* text, int32_t length) {
  int32_t stored = 0;
  std::string current_key;
  bool in_key = false;
  int32_t pos = 0;
  while (pos < length) {
    int32_t end = pos;
    while (end < length && text[end] != '\n') ++end;
    std::string line(text + pos, static_cast<size_t>(end - pos));
    // Skips the newline; a last line without one ends at length.
    pos = end + 1;
    // Drops the carriage return of CRLF files.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line[0] == '[') {
      const size_t close = line.rfind(']');
      // "[]" fails the close > 1 test, and rfind makes "[a]b]" name key "a]b". A bad header turns
      // in_key off, so the values after it are skipped rather than added to the previous key.
      in_key = close != std::string::npos && close > 1;
      if (in_key) current_key = Trimmed(line.substr(1, close - 1).c_str());
      // "[\\]" trims to an empty name and is rejected the same way.
      in_key = in_key && !current_key.empty();
      continue;
    }
    // The split is at the first '=', so "a=b=c" stores data "b=c" under "a". Spaces are kept, and
    // "=x" stores an empty name.
    const size_t equals = line.find('=');
    if (!in_key || equals == std::string::npos) continue;
    StoreValue(store, current_key, line.substr(0, equals), line.substr(equals + 1));
    ++stored;
  }
  return stored;
}

// Reads the file named by ZELNAR_REGISTRY_FILE once, on the first use of the store.
void LoadFileOnce(Store& store) {
  if (store.file_loaded) return;
  store.file_loaded = true;
  const char* file_name = std::getenv("ZELNAR_REGISTRY_FILE");
  if (file_name == nullptr || file_name[0] == '\0') return;
  FILE* file = std::fopen(file_name, "rb");
  if (file == nullptr) return;
  std::string text;
  char chunk[4096];
  size_t got;
  // One read may pass the cap before the size test stops the loop, so the text is cut back to the
  // cap after closing.
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0 && text.size() < MAX_REGISTRY_FILE) {
    text.append(chunk, got);
  }
  std::fclose(file);
  if (text.size() > MAX_REGISTRY_FILE) text.resize(MAX_REGISTRY_FILE);
  ParseInto(store, text.data(), static_cast<int32_t>(text.size()));
}
}  // namespace

RegistryKey OpenMachineKey(const char* subkey) {
  Store& store = TheStore();
  std::lock_guard<std::mutex> guard(store.mutex);
  LoadFileOnce(store);
  // Handles hold the trimmed name, so "\\Key" and "Key\\" open the same key.
  const std::string name = Trimmed(subkey);
  // Only an existing key yields a handle, a heap copy of its name that CloseMachineKey frees.
  if (FindKey(store, name) == nullptr) return nullptr;
  return new std::string(name);
}

int32_t QueryKeyString(RegistryKey key, const char* name, char* out, int32_t cap) {
  if (key == nullptr || out == nullptr || cap <= 0) return 0;
  Store& store = TheStore();
  std::lock_guard<std::mutex> guard(store.mutex);
  // The key is looked up again on each query: after it is deleted this returns 0, and if it is
  // written again it answers again.
  StoredKey* stored = FindKey(store, *static_cast<std::string*>(key));
  if (stored == nullptr) return 0;
  for (const StoredValue& value : stored->values) {
    // A null name matches a value stored under the empty name.
    if (!SameName(value.name, name != nullptr ? name : "")) continue;
    // As RegQueryValueExA with cap bytes of room: data longer than that fails.
    if (value.data.size() + 1 > static_cast<size_t>(cap)) return 0;
    // Copies the terminator as well, so data "abc" needs a cap of at least 4.
    std::memcpy(out, value.data.c_str(), value.data.size() + 1);
    return 1;
  }
  return 0;
}

void CloseMachineKey(RegistryKey key) { delete static_cast<std::string*>(key); }

int32_t WriteMachineString(const char* subkey, const char* name, const char* data) {
  const std::string key_name = Trimmed(subkey);
  // An empty key name, after trimming, is refused; an empty value name is accepted.
  if (key_name.empty() || name == nullptr || data == nullptr) return 0;
  Store& store = TheStore();
  std::lock_guard<std::mutex> guard(store.mutex);
  // Loading the file first keeps this write from being overwritten by file entries on a later
  // first use.
  LoadFileOnce(store);
  StoreValue(store, key_name, name, data);
  return 1;
}

void DeleteMachineValue(const char* subkey, const char* name) {
  Store& store = TheStore();
  std::lock_guard<std::mutex> guard(store.mutex);
  LoadFileOnce(store);
  const std::string key_name = Trimmed(subkey);
  // An index loop, since erase would invalidate a range loop.
  for (size_t k = 0; k < store.keys.size(); ++k) {
    if (!SameName(store.keys[k].name, key_name)) continue;
    if (name == nullptr) {
      store.keys.erase(store.keys.begin() + static_cast<long>(k));
      return;
    }
    std::vector<StoredValue>& values = store.keys[k].values;
    for (size_t v = 0; v < values.size(); ++v) {
      if (SameName(values[v].name, name)) {
        values.erase(values.begin() + static_cast<long>(v));
        return;
      }
    }
    // Only the first match is handled; StoreValue reuses keys by SameName, so no second key with
    // that name can exist.
    return;
  }
}

void ClearMachineRegistry() {
  Store& store = TheStore();
  std::lock_guard<std::mutex> guard(store.mutex);
  store.keys.clear();
  // Resetting the flag makes the next use read the file again.
  store.file_loaded = false;
}

int32_t LoadMachineRegistryText(const char* text, int32_t length) {
  if (text == nullptr || length <= 0) return 0;
  Store& store = TheStore();
  std::lock_guard<std::mutex> guard(store.mutex);
  // The file is read first, so entries in text override file entries with the same names.
  LoadFileOnce(store);
  return ParseInto(store, text, length);
}
