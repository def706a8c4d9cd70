// The command line a POSIX caller hands over in place of GetCommandLineA.
#include <string>

#include "platform/command_line.h"

namespace {
std::string& StoredCommandLine() {
  static std::string line;
  return line;
}
}  // namespace

const char* ProcessCommandLine() { return StoredCommandLine().c_str(); }

void SetProcessCommandLine(const char* command_line) { StoredCommandLine() = command_line ? command_line : ""; }
