// Subcommands of zelnar-pack. Each cmd_*.cpp file defines one and registers it with
// a static Registration, so adding a subcommand touches no other file.
#pragma once

struct Command {
  const char* name;     // the word after zelnar-pack
  const char* summary;  // one line for the overall help
  const char* usage;    // full help text, printed by --help
  int (*run)(int argc, char** argv);  // argv[0] is the subcommand's name
};

struct Registration {
  explicit Registration(const Command& command);
};

// True when argv holds -h or --help; the subcommand then prints its usage and exits 0.
bool WantsHelp(int argc, char** argv);

// Exit codes shared by every subcommand.
constexpr int EXIT_OK = 0;
constexpr int EXIT_FAILURE_RESULT = 1;  // the work ran and found a failure (a bad entry, errors)
constexpr int EXIT_USAGE = 2;           // wrong arguments
constexpr int EXIT_INPUT = 3;           // an input cannot be read or is not what it should be
constexpr int EXIT_OUTPUT = 4;          // an output cannot be written
