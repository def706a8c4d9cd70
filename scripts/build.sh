#!/usr/bin/env bash
# Configures and builds the native, sanitizer and both Windows builds.
# Usage: scripts/build.sh [native|asan|win64|win32|fuzz ...]  (default: all but fuzz)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
builds=("$@")
[ ${#builds[@]} -gt 0 ] || builds=(native asan win64 win32)

configure_and_build() {
  local dir=$1; shift
  cmake -S "$root" -B "$root/$dir" -G "Unix Makefiles" "$@" >/dev/null
  cmake --build "$root/$dir" -j "$jobs"
}

for b in "${builds[@]}"; do
  echo "== build $b"
  case $b in
    native) configure_and_build build -DCMAKE_BUILD_TYPE=Release ;;
    asan) configure_and_build build-asan -DCMAKE_BUILD_TYPE=Debug -DZELNAR_SANITIZE=ON -DZELNAR_BENCH=OFF ;;
    win64) configure_and_build build-win64 -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-x86_64.cmake" ;;
    win32) configure_and_build build-win32 -DCMAKE_BUILD_TYPE=MinSizeRel -DZELNAR_TESTS=OFF -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" ;;
    fuzz) CXX=clang++ CC=clang configure_and_build build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZELNAR_FUZZ=ON -DZELNAR_TESTS=OFF -DZELNAR_BENCH=OFF ;;
    *) echo "unknown build: $b" >&2; exit 2 ;;
  esac
done
