// POSIX side of the terminal check.
#include <unistd.h>

#include "platform/terminal.h"

bool StderrIsTerminal() { return isatty(STDERR_FILENO) == 1; }
