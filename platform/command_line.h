// The process command line as one string, as the installer parses it for its own path.
#pragma once

// Win32: GetCommandLineA. POSIX: the string given to SetProcessCommandLine, or "".
const char* ProcessCommandLine();

#if !defined(_WIN32)
void SetProcessCommandLine(const char* command_line);
#endif
