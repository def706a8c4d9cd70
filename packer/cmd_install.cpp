// zelnar-pack install: the installer's install sequence without its window. The
// worker runs on its own thread exactly as behind the progress page, while this
// thread drains the refresh queue and shows progress on stderr; the outcome is the
// finish page's own text.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "desktop/shortcuts.h"
#include "frontend/build_settings.h"
#include "frontend/finish_page.h"
#include "frontend/state.h"
#include "packer/command.h"
#include "packer/pe_image.h"
#include "platform/refresh.h"
#include "platform/registry.h"
#include "workers/install_worker.h"
#include "workers/locate_archive.h"

namespace {

const char kUsage[] =
    "usage: zelnar-pack install FILE GAMEDIR [options]\n"
    "\n"
    "Installs from the installer image FILE into the existing directory GAMEDIR the\n"
    "way the installer does after its licence page: extracts every entry of the\n"
    "archive with the installer's rules, writes the shortcuts, asks the web server\n"
    "about updates when told to, deletes the files below GAMEDIR/_install, and\n"
    "prints the text the finish page would show. Progress goes to stderr.\n"
    "\n"
    "options:\n"
    "  --check-online   ask the web server named in FILE whether newer files exist\n"
    "  --desktop DIR    folder standing for the all-users desktop\n"
    "  --programs DIR   folder standing for the all-users start-menu programs\n"
    "  --no-desktop     write no desktop shortcuts\n"
    "  --no-menu        write no start-menu shortcuts\n"
    "  --no-verify      install even when the archive's byte sum does not match\n"
    "\n"
    "Shortcuts are written only into the folders given: without --desktop and\n"
    "--programs none are made, and that is not an error. The folders may also come\n"
    "from a registry file named by ZELNAR_REGISTRY_FILE. Ctrl-C aborts the install\n"
    "as the Abort button does.\n"
    "\n"
    "exit status: 0 installed, 1 the install reported errors or was aborted,\n"
    "2 wrong arguments, 3 FILE or GAMEDIR is unusable or the archive is damaged\n";

constexpr const char* kName = "zelnar-pack install";

struct Options {
  std::string image;          // FILE
  std::string game_dir;       // GAMEDIR
  std::string desktop;        // --desktop, empty when not given
  std::string programs;       // --programs, empty when not given
  bool check_online = false;  // --check-online
  bool desktop_links = true;  // not --no-desktop
  bool menu_links = true;     // not --no-menu
  bool verify = true;         // not --no-verify
};

// What the progress display last showed, so it prints only changes.
struct Display {
  InstallerState* state;      // the record being shown
  bool terminal;              // stderr is a terminal: percentages redraw one line
  std::string shown_entry;    // entry of the last line printed
  int32_t shown_percent = -1; // last percentage drawn
};

std::atomic<bool> g_interrupted{false};
// A \r progress line is on screen without its line end; whoever prints next ends it.
std::atomic<bool> g_open_line{false};

void Announce(const char* line) {
  if (g_open_line.exchange(false)) std::fputc('\n', stderr);
  std::fprintf(stderr, "%s\n", line);
}

void OnInterrupt(int) { g_interrupted = true; }

bool ParseOptions(int argc, char** argv, Options* options) {
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--check-online") {
      options->check_online = true;
    } else if (arg == "--no-desktop") {
      options->desktop_links = false;
    } else if (arg == "--no-menu") {
      options->menu_links = false;
    } else if (arg == "--no-verify") {
      options->verify = false;
    } else if (arg == "--desktop" || arg == "--programs") {
      if (i + 1 >= argc || argv[i + 1][0] == '\0') {
        std::fprintf(stderr, "%s: %s needs a folder\n", kName, arg.c_str());
        return false;
      }
      (arg == "--desktop" ? options->desktop : options->programs) = argv[++i];
    } else if (arg.size() > 1 && arg[0] == '-') {
      std::fprintf(stderr, "%s: unknown option %s\n", kName, arg.c_str());
      return false;
    } else {
      positional.push_back(arg);
    }
  }
  if (positional.size() != 2) {
    std::fprintf(stderr, "%s: expected FILE and GAMEDIR\n", kName);
    return false;
  }
  options->image = positional[0];
  options->game_dir = positional[1];
  return true;
}

// ---- checks before the install ----

// The settings block of the image (web addresses, expected sums) replaces this
// tool's own, so the install behaves as that installer would.
bool AdoptImageSettings(const std::string& image, std::string* error) {
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(image, &bytes, error)) return false;
  auto layout = std::make_unique<ImageLayout>();
  const int64_t at = ParsePeImage(bytes.data(), bytes.size(), layout.get(), error)
                         ? FindSettingsBlock(bytes.data(), bytes.size(), *layout, error)
                         : -1;
  if (at < 0) {
    *error = image + ": " + *error;
    return false;
  }
  ReadSettingsBlock(bytes.data(), static_cast<size_t>(at), &Settings());
  return true;
}

// Absolute, without trailing separators; empty when it cannot be used.
std::string UsableFolder(const std::string& given, const char* what, std::string* error) {
  std::error_code code;
  std::filesystem::path path = std::filesystem::absolute(given, code);
  if (code || !std::filesystem::is_directory(path, code)) {
    *error = given + ": " + what + " is not an existing directory";
    return "";
  }
  std::string text = path.lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  if (text.size() >= static_cast<size_t>(TEXT_CAPACITY)) {
    *error = given + ": " + what + " path is longer than 1023 characters";
    return "";
  }
  return text;
}

// Points the registry stand-in's shell folders at the folders given. Values not
// given keep what a registry file supplied; with none at all the key exists with
// empty values, which means no shortcuts and no error.
void SetShellFolders(const Options& options, const std::string& desktop, const std::string& programs) {
  if (!desktop.empty()) WriteMachineString(SHELL_FOLDERS_KEY, COMMON_DESKTOP_VALUE, desktop.c_str());
  if (!programs.empty()) WriteMachineString(SHELL_FOLDERS_KEY, COMMON_PROGRAMS_VALUE, programs.c_str());
  RegistryKey key = OpenMachineKey(SHELL_FOLDERS_KEY);
  if (key == nullptr) {
    WriteMachineString(SHELL_FOLDERS_KEY, COMMON_DESKTOP_VALUE, "");
    WriteMachineString(SHELL_FOLDERS_KEY, COMMON_PROGRAMS_VALUE, "");
  }
  CloseMachineKey(key);
  (void)options;
}

// ---- progress ----

// The worker's steps, each announced on stderr from the worker's thread as it
// starts: the refresh queue is drained later and would miss short phases.
void AnnouncedExtract(FILE* stream, InstallerState* state) {
  Announce("extracting");
  DefaultInstallSteps().extract(stream, state);
}

void AnnouncedShortcuts(InstallerState* state) {
  Announce("creating shortcuts");
  DefaultInstallSteps().create_shortcuts(state);
}

void AnnouncedCheck(InstallerState* state) {
  Announce("checking online for updates");
  DefaultInstallSteps().check_for_updates(state);
}

void AnnouncedCleanup(char* path) {
  Announce("cleaning up");
  DefaultInstallSteps().delete_files(path);
}

void EndOpenLine() {
  if (g_open_line.exchange(false)) std::fputc('\n', stderr);
}

void ShowProgress(WindowHandle, int32_t, void* context) {
  Display* display = static_cast<Display*>(context);
  InstallerState* state = display->state;
  LockState(state);
  const int32_t phase = state->phase;
  const std::string entry = state->current_entry;
  const int64_t size = state->archive_size > 0 ? state->archive_size : 1;
  int32_t percent = static_cast<int32_t>(static_cast<int64_t>(state->archive_bytes_read) * 100 / size);
  UnlockState(state);
  percent = percent < 0 ? 0 : percent > 100 ? 100 : percent;
  if (phase != PHASE_EXTRACT) {
    EndOpenLine();
    return;
  }
  if (display->terminal) {
    if (percent == display->shown_percent && entry == display->shown_entry) return;
    std::fprintf(stderr, "\r  %3d%%  %-60.60s", percent, entry.c_str());
    g_open_line = true;
  } else if (!entry.empty() && entry != display->shown_entry) {
    std::fprintf(stderr, "  %3d%%  %s\n", percent, entry.c_str());
  }
  display->shown_percent = percent;
  display->shown_entry = entry;
}

// Drains the refresh queue on this thread until done() holds; Ctrl-C sets
// abort_requested as the Abort button does.
template <typename Done>
void PumpUntil(InstallerState* state, Done done) {
  for (;;) {
    WaitForRefresh(100);
    RunPendingRefreshes();
    if (g_interrupted.exchange(false)) {
      LockState(state);
      state->abort_requested = 1;
      UnlockState(state);
    }
    LockState(state);
    const bool finished = done(state);
    UnlockState(state);
    if (finished) break;
  }
  RunPendingRefreshes();
}

// ---- the command ----

int RunInstallCommand(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, &options)) {
    std::fprintf(stderr, "%s", kUsage);
    return EXIT_USAGE;
  }
  std::string error;
  const std::string game_dir = UsableFolder(options.game_dir, "GAMEDIR", &error);
  std::string desktop, programs;
  if (!game_dir.empty() && !options.desktop.empty()) desktop = UsableFolder(options.desktop, "--desktop", &error);
  if (!game_dir.empty() && error.empty() && !options.programs.empty()) {
    programs = UsableFolder(options.programs, "--programs", &error);
  }
  if (!error.empty()) {
    std::fprintf(stderr, "%s: %s\n", kName, error.c_str());
    return EXIT_INPUT;
  }
  if (options.image.size() >= static_cast<size_t>(TEXT_CAPACITY) - 2) {
    std::fprintf(stderr, "%s: %s: path is too long\n", kName, options.image.c_str());
    return EXIT_INPUT;
  }
  if (!AdoptImageSettings(options.image, &error)) {
    std::fprintf(stderr, "%s: %s\n", kName, error.c_str());
    return EXIT_INPUT;
  }

  // The record lives until the process ends, as the installer's does.
  static InstallerState state_storage;
  InstallerState* state = &state_storage;
  std::memset(static_cast<void*>(state), 0, sizeof *state);
  InitLock(&state->lock);
  const std::string command_line = "\"" + options.image + "\"";
  const char* failure = LocateArchive(state, command_line.c_str());
  if (failure != nullptr) {
    std::fprintf(stderr, "%s: %s: %s\n", kName, options.image.c_str(), failure);
    return EXIT_INPUT;
  }

  Display display{state, isatty(STDERR_FILENO) == 1, std::string(), -1};
  int window_token = 0;
  state->page_window = &window_token;
  RegisterRefreshTarget(&window_token, ShowProgress, &display);
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigaction(SIGINT, &action, nullptr);

  if (options.verify) {
    Announce("checking the archive's byte sum");
    std::thread integrity(IntegrityThread, state);
    PumpUntil(state, [](InstallerState* s) { return s->integrity_done != 0; });
    integrity.join();
    if (state->archive_ok == 0) {
      std::fprintf(stderr,
                   "%s: %s: the archive is damaged: its byte sum differs from the one built into the installer "
                   "(--no-verify installs anyway)\n",
                   kName, options.image.c_str());
      return EXIT_INPUT;
    }
  }

  SetShellFolders(options, desktop, programs);
  CopyString(state->game_dir, TEXT_CAPACITY, game_dir.c_str());
  state->update_status = options.check_online ? 1 : 0;
  state->desktop_shortcuts = options.desktop_links ? 1 : 0;
  state->menu_shortcuts = options.menu_links ? 1 : 0;

  const InstallSteps steps{AnnouncedExtract, AnnouncedShortcuts, AnnouncedCheck, AnnouncedCleanup};
  std::thread worker([state, &steps] { RunInstall(state, steps); });
  PumpUntil(state, [](InstallerState* s) { return s->phase == PHASE_DONE; });
  worker.join();
  EndOpenLine();
  UnregisterRefreshTarget(&window_token);
  Announce("done");

  char outcome_text[ERROR_CAPACITY];
  LockState(state);
  const FinishOutcome outcome = ChooseFinishOutcome(state, outcome_text, ERROR_CAPACITY);
  UnlockState(state);
  // The page's CR LF line breaks, as plain lines on a terminal.
  std::string shown;
  for (const char* p = outcome_text; *p != '\0'; ++p) {
    if (*p != '\r') shown += *p;
  }
  std::printf("%s\n", shown.c_str());
  return outcome == FINISH_ERRORS || outcome == FINISH_ABORTED ? EXIT_FAILURE_RESULT : EXIT_OK;
}

const Registration kRegistration({"install", "install from an installer image without its window", kUsage,
                                  RunInstallCommand});

}  // namespace
