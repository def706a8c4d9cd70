// Finding the game directory without the user's help: the game's registry entry
// first, then a depth-first search of the fixed drives for the game executable on
// a background thread. Everything is written into the shared record.
#pragma once

#include <cstdint>

#include "frontend/state.h"

constexpr const char* GAME_REGISTRY_KEY = "SOFTWARE\\Id\\Quake III Arena";
constexpr const char* GAME_REGISTRY_VALUE = "INSTALLPATH";
constexpr const char* GAME_EXECUTABLE = "quake3.exe";
// How often the search looks at integrity_done while it waits for the sum.
constexpr uint32_t SEARCH_WAIT_MS = 200;

// Reads the game's registered directory into game_dir; leaves it unchanged when
// the key or value is missing or cannot be read.
void ReadRegisteredGameDir(InstallerState* state);
// True when game_dir + "/" + "quake3.exe" (built in scratch_text) is a regular file.
bool IsGameDirectory(InstallerState* state);
// Thread entry (argument: the record): searches the fixed drives C..Y except the
// installer's own, then stores the result, sets search_done and posts MSG_REFRESH.
uint32_t SearchThread(void* argument);
// Searches below path (a buffer of TEXT_CAPACITY bytes, extended and cut back in
// place). Returns 1 and leaves the found directory in path, else 0.
int32_t SearchDirectory(InstallerState* state, char* path);
