// The extraction engine's entry point and its two callbacks. The engine knows
// nothing of the installer: it asks the caller where each entry goes and reports
// progress and every failure through these callbacks.
#pragma once

#include <cstdint>
#include <cstdio>

// Called with the engine's four counters; a negative result asks it to stop.
using ProgressCallback = int32_t (*)(void* state, int32_t reserved, int32_t total_read, int32_t entry_read,
                                     int32_t total_written, int32_t entry_written);

// Offer (message null): write the target into out_path and answer 0 to extract,
// positive to skip, negative to stop. Error (message and entry_name set) and final
// (entry_name null) calls report; their result is not used.
using EntryCallback = int32_t (*)(void* state, const char* entry_name, char* out_path, int32_t out_cap,
                                  int32_t packed_size, int32_t unpacked_size, const char* message);

// Extracts every entry of the archive that starts at the stream's position. Takes
// ownership of the stream (which may be null) and closes it on every path.
void ExtractArchive(FILE* archive_stream, ProgressCallback progress_cb, EntryCallback entry_cb, void* state);
