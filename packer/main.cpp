// zelnar-pack: lists, tests and extracts archives and installers, builds archives
// and installers. The subcommands register themselves; this file dispatches.
#include <cstdio>
#include <cstring>
#include <vector>

#include "packer/command.h"

namespace {
// A function-local static is built on first use, so Registration objects constructed during other
// files' static initialization find the vector ready whatever order those files are initialized
// in.
std::vector<Command>& Commands() {
  static std::vector<Command> commands;
  return commands;
}

void PrintOverview(FILE* out) {
  std::fprintf(out,
               "usage: zelnar-pack COMMAND [ARGS...]\n"
               "       zelnar-pack COMMAND --help\n\ncommands:\n");
  for (const Command& c : Commands()) std::fprintf(out, "  %-14s %s\n", c.name, c.summary);
}
}  // namespace

Registration::Registration(const Command& command) { Commands().push_back(command); }

bool WantsHelp(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return true;
  }
  return false;
}

int main(int argc, char** argv) {
  // No arguments is a usage error, so the overview goes to stderr with EXIT_USAGE; asking for help
  // explicitly prints it to stdout and succeeds.
  if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0 ||
      std::strcmp(argv[1], "help") == 0) {
    PrintOverview(argc < 2 ? stderr : stdout);
    return argc < 2 ? EXIT_USAGE : EXIT_OK;
  }
  for (const Command& c : Commands()) {
    if (std::strcmp(argv[1], c.name) != 0) continue;
    // argv + 1 makes the command name argv[0] here, so "--help" or "-h" anywhere after it shows
    // that command's usage instead of running it.
    if (WantsHelp(argc - 1, argv + 1)) {
      std::fputs(c.usage, stdout);
      return EXIT_OK;
    }
    // The first registered command with this name wins; a later one with the same name is never
    // reached.
    return c.run(argc - 1, argv + 1);
  }
  std::fprintf(stderr, "zelnar-pack: unknown command '%s'\n", argv[1]);
  PrintOverview(stderr);
  return EXIT_USAGE;
}
