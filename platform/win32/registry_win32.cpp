// Registry values under HKEY_LOCAL_MACHINE. Keys are opened for querying only;
// a value is read into a private buffer first so a failed or oversized read never
// leaves half a text in the caller's buffer.
#include <windows.h>

#include <cstring>
#include <vector>

#include "platform/registry.h"

RegistryKey OpenMachineKey(const char* subkey) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, subkey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return nullptr;
  return key;
}

int32_t QueryKeyString(RegistryKey key, const char* name, char* out, int32_t cap) {
  if (key == nullptr || out == nullptr || cap <= 0) return 0;
  std::vector<char> data(static_cast<size_t>(cap) + 1, '\0');
  DWORD size = static_cast<DWORD>(cap);
  if (RegQueryValueExA(static_cast<HKEY>(key), name, nullptr, nullptr, reinterpret_cast<BYTE*>(data.data()), &size) !=
      ERROR_SUCCESS) {
    return 0;
  }
  // The data need not carry its own terminator; cut it within cap either way.
  const size_t kept = size < static_cast<DWORD>(cap) ? size : static_cast<size_t>(cap) - 1;
  data[kept] = '\0';
  std::memcpy(out, data.data(), std::strlen(data.data()) + 1);
  return 1;
}

void CloseMachineKey(RegistryKey key) {
  if (key != nullptr) RegCloseKey(static_cast<HKEY>(key));
}

int32_t WriteMachineString(const char* subkey, const char* name, const char* data) {
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, subkey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
      ERROR_SUCCESS) {
    return 0;
  }
  const LONG result = RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(data),
                                     static_cast<DWORD>(std::strlen(data) + 1));
  RegCloseKey(key);
  return result == ERROR_SUCCESS ? 1 : 0;
}

void DeleteMachineValue(const char* subkey, const char* name) {
  if (name == nullptr) {
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, subkey);
    return;
  }
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, subkey, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return;
  RegDeleteValueA(key, name);
  RegCloseKey(key);
}
