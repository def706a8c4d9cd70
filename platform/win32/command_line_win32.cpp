/*
 * Passes on the process command line exactly as GetCommandLineA returns it, with the program name
 * included.
 */
#include <windows.h>

#include "platform/command_line.h"

const char* ProcessCommandLine() { return GetCommandLineA(); }
