// Finding the archive inside the installer's own image and checking its byte sum.
// The image walk and the sum are plain file reading, so tools and tests call them
// on any file; only the command line and the refresh posts come from the platform.
#pragma once

#include <cstdint>
#include <cstdio>

#include "frontend/state.h"

// The installer is a 32-bit image; the 64-bit Windows build that runs the front
// end under wine64 carries the larger 64-bit optional header instead.
#if defined(_WIN64)
constexpr int32_t OPTIONAL_HEADER_BYTES = 240;
#else
constexpr int32_t OPTIONAL_HEADER_BYTES = 224;
#endif
constexpr int32_t SUM_CHUNK_BYTES = 32768;
constexpr int32_t SUM_POST_INTERVAL = 131072;

// Copies the program path at the start of command_line into path[cap]: the text
// inside leading double quotes, else up to the first space; at most cap-1 characters.
void ParseOwnPath(const char* command_line, char* path, int32_t cap);

// Walks the image headers of the file at path to the section named "_RAR_". Null on
// success with *offset and *size set; otherwise one of the fixed failure texts, or
// scratch (formatted there) for a short section header. offset and size are left
// untouched on failure. optional_header_bytes is the size read past as the optional
// header: 224 for a 32-bit image, 240 for a 64-bit one (tools read both kinds).
constexpr int32_t OPTIONAL_HEADER_BYTES_PE32 = 224;
constexpr int32_t OPTIONAL_HEADER_BYTES_PE32_PLUS = 240;
const char* FindArchiveSection(const char* path, int32_t* offset, int32_t* size, char* scratch, int32_t scratch_cap,
                               int32_t optional_header_bytes = OPTIONAL_HEADER_BYTES);

// Sums size bytes from file's current position as signed bytes, in 32768-byte
// requests; a short read does not end the walk. on_progress (may be null) is called
// each time 131072 more bytes have been summed. *total receives the bytes read.
uint32_t SumArchiveBytes(FILE* file, int32_t size, void (*on_progress)(void* context, int32_t total),
                         void* context, int32_t* total);

// Sets exe_path from command_line and the archive's offset and size from the image.
// Null on success, else the failure text (a constant, or state->scratch_text).
const char* LocateArchive(InstallerState* state, const char* command_line);

// Worker thread entry (argument: the InstallerState): sums the archive section and
// sets archive_ok and integrity_done, posting MSG_REFRESH on the way. Returns 0.
uint32_t IntegrityThread(void* state);
