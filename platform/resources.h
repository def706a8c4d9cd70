// Raw resources of the running program, such as the licence text. Win32 reads the
// executable's resource section; POSIX serves resources that were registered.
#pragma once

#include <cstdint>

#include "platform/handles.h"

// The bytes of resource id of the given type in module, with their count in *size;
// null when it cannot be found, loaded or locked. The bytes stay valid for the
// life of the module and are not terminated.
const char* LoadTextResource(ModuleHandle module, int32_t id, const char* type, int32_t* size);

#if !defined(_WIN32)
// Serves bytes (copied) as resource id of type; null bytes remove it.
void RegisterTextResource(int32_t id, const char* type, const char* bytes, int32_t size);
void ClearTextResources();
#endif
