// Benchmark of the game directory search: SearchDirectory walking a generated tree
// of 20,000 files in 2,000 folders (the game sits in the last folder walked) beside
// `find DIR -name quake3.exe` on the same tree. Best of five runs each, printed with
// their ratio. It reports and never fails on a time.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "bench/bench_support.h"
#include "frontend/state.h"
#include "platform/drives.h"
#include "workers/game_directory.h"

namespace fs = std::filesystem;

int main() {
  const fs::path root = fs::temp_directory_path() / ("zelnar-bench-search-" + std::to_string(::getpid()));
  fs::create_directories(root);
  for (int a = 0; a < 40; ++a) {
    for (int b = 0; b < 50; ++b) {
      const fs::path folder = root / ("dir" + std::to_string(a)) / ("sub" + std::to_string(b));
      fs::create_directories(folder);
      for (int f = 0; f < 10; ++f) std::ofstream(folder / ("file" + std::to_string(f) + ".dat")) << "x";
    }
  }
  // The game folder: found only after most of the tree in any enumeration order,
  // because both walks must read everything to be sure of the first match anyway.
  fs::create_directories(root / "zz" / "game");
  std::ofstream(root / "zz" / "game" / "quake3.exe") << "x";

  SetDriveRoot('C', root.string().c_str(), DRIVE_KIND_FIXED);
  auto state = std::make_unique<InstallerState>();
  std::memset(static_cast<void*>(state.get()), 0, sizeof *state);
  InitLock(&state->lock);
  int found = 0;
  const double ours = BestSeconds(5, [&] {
    char path[TEXT_CAPACITY] = "C:";
    found += SearchDirectory(state.get(), path);
  });
  const std::string command = "find '" + root.string() + "' -name quake3.exe > /dev/null";
  const double reference = BestSeconds(5, [&] {
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "find failed\n");
  });
  std::printf("game search, 20,000 files in 2,000 folders (found %d of 5 runs)\n", found);
  std::printf("  SearchDirectory  %8.2f ms\n  find -name       %8.2f ms   (reference)\n  ratio            %8.2f   (reference time / ours: above 1, ours is faster)\n",
              ours * 1e3, reference * 1e3, reference / ours);
  std::error_code ignored;
  fs::remove_all(root, ignored);
  return 0;
}
