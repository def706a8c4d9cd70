// Resources from the executable's resource section.
#include <windows.h>

#include "platform/resources.h"

// Finds the resource by numeric id and type, then loads and locks it. Any failing step returns
// nullptr and leaves *size unchanged. The returned bytes are not terminated here, so callers go by
// *size.
const char* LoadTextResource(ModuleHandle module, int32_t id, const char* type, int32_t* size) {
  auto instance = static_cast<HMODULE>(module);
  HRSRC found = FindResourceA(instance, MAKEINTRESOURCEA(id), type);
  if (found == nullptr) return nullptr;
  HGLOBAL loaded = LoadResource(instance, found);
  if (loaded == nullptr) return nullptr;
  const DWORD bytes = SizeofResource(instance, found);
  const void* locked = LockResource(loaded);
  if (locked == nullptr) return nullptr;
  *size = static_cast<int32_t>(bytes);
  return static_cast<const char*>(locked);
}
