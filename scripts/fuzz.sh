#!/usr/bin/env bash
# Runs the libFuzzer targets (every build-fuzz/fuzz/fuzz_* unless targets are named)
# for a while each, corpus seeded from fuzz/corpus/<target>. Findings go to
# build-fuzz/artifacts/<target>/; the grown corpus stays in build-fuzz/corpus/<target>.
#
# Usage: scripts/fuzz.sh [--no-build] [--seconds N] [TARGET...]
#   --seconds N   time per target (default: $FUZZ_SECONDS, else 180)
#   --no-build    use the existing fuzz build instead of running scripts/build.sh fuzz
# Environment: FUZZ_SECONDS, FUZZ_BUILD_DIR (default build-fuzz).
# Exit status: 0 when no target found anything, 1 otherwise, 2 on wrong arguments.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/lib/fuzz-run.sh"
seconds=${FUZZ_SECONDS:-180}
build_dir=$fuzz_build_dir
build=1
targets=()
while [ $# -gt 0 ]; do
  case $1 in
    --seconds) [ $# -ge 2 ] || { echo "fuzz.sh: --seconds needs a value" >&2; exit 2; }; seconds=$2; shift 2 ;;
    --no-build) build=0; shift ;;
    -h|--help) sed -n '2,10p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "fuzz.sh: unknown option $1" >&2; exit 2 ;;
    *) targets+=("$1"); shift ;;
  esac
done
case $seconds in ''|*[!0-9]*) echo "fuzz.sh: --seconds takes a whole number" >&2; exit 2 ;; esac

if [ $build -eq 1 ]; then
  bash "$root/scripts/build.sh" fuzz || { echo "fuzz.sh: fuzz build failed" >&2; exit 1; }
fi
if [ ${#targets[@]} -eq 0 ]; then
  for binary in "$build_dir"/fuzz/fuzz_*; do
    [ -x "$binary" ] && [ -f "$binary" ] && targets+=("$(basename "$binary")")
  done
fi
if [ ${#targets[@]} -eq 0 ]; then
  echo "fuzz.sh: no fuzz targets in build-fuzz/fuzz (scripts/build.sh fuzz)" >&2
  exit 1
fi

status=0
for target in "${targets[@]}"; do
  corpus="$build_dir/corpus/$target"
  mkdir -p "$corpus"
  if [ -d "$root/fuzz/corpus/$target" ]; then cp -n "$root/fuzz/corpus/$target"/* "$corpus"/ 2>/dev/null; fi
  fuzz_run "$target" "$corpus" "$seconds" -timeout=25 -rss_limit_mb=2560 || status=1
done
exit $status
