// Windows side of the terminal check, through the C runtime.
#include <io.h>
#include <cstdio>

#include "platform/terminal.h"

bool StderrIsTerminal() { return _isatty(_fileno(stderr)) != 0; }
