// Reading string values under HKEY_LOCAL_MACHINE. Win32 asks the registry; POSIX
// keeps a small in-memory store that tests and the headless install fill, and
// that can be preloaded from a file named by ZELNAR_REGISTRY_FILE.
#pragma once

#include <cstdint>

using RegistryKey = void*;

// Opens subkey of HKEY_LOCAL_MACHINE for reading values; null when it is missing.
RegistryKey OpenMachineKey(const char* subkey);
// Reads the value name of an open key into out[cap], terminated within it, without
// looking at the value's type. Returns 1 on success; on failure out is unchanged.
int32_t QueryKeyString(RegistryKey key, const char* name, char* out, int32_t cap);
// Closes a key from OpenMachineKey; a null key is ignored.
void CloseMachineKey(RegistryKey key);

// Creates subkey if needed and stores a string value in it: 1 on success. Used by
// tests on both sides and by the headless install on POSIX; the installer never writes.
int32_t WriteMachineString(const char* subkey, const char* name, const char* data);
// Removes one value (name) or, with name null, the whole key with its values.
void DeleteMachineValue(const char* subkey, const char* name);

#if !defined(_WIN32)
// Empties the stand-in store; the file named by ZELNAR_REGISTRY_FILE, if any, is
// read again on the next use.
void ClearMachineRegistry();
// Loads entries from text: "[subkey]" lines open a key, "name=data" lines add a
// value to it; blank lines and lines starting with ';' or '#' are ignored.
// Returns the number of values stored.
int32_t LoadMachineRegistryText(const char* text, int32_t length);
#endif
