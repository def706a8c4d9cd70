// Whether a file may be started: its code signature must be valid and name the
// approved publisher. Only Win32 has code signing; elsewhere nothing is trusted.
#pragma once

// True when the file at path (an installer path) carries a valid Authenticode
// signature whose signer's name equals publisher exactly.
bool IsSignedByPublisher(const char* path, const char* publisher);
