// Timing shared by the benchmark programs: every figure is the best of several
// runs, so a stray slow run (another process, a cold cache) does not count.
// Header-only: each benchmark is one program built from one source file.
#pragma once

#include <chrono>
#include <functional>

// Runs body runs times and returns the shortest wall-clock time in seconds.
inline double BestSeconds(int runs, const std::function<void()>& body) {
  double best = 1e30;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    body();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (seconds < best) best = seconds;
  }
  return best;
}
