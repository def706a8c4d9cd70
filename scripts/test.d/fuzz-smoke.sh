#!/usr/bin/env bash
# A short fuzzing pass (20 seconds each, FUZZ_SECONDS to change) over every fuzz
# target that no other script of this folder runs already, so that each target gets
# its smoke pass exactly once. Long campaigns: scripts/fuzz.sh.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
targets=()
for binary in "$root/${FUZZ_BUILD_DIR:-build-fuzz}"/fuzz/fuzz_*; do
  [ -x "$binary" ] && [ -f "$binary" ] || continue
  target=$(basename "$binary")
  covered=0
  for other in "$here"/*.sh; do
    [ "$(basename "$other")" = "$(basename "$0")" ] && continue
    if grep -qw -- "$target" "$other"; then covered=1; fi
  done
  [ $covered -eq 1 ] || targets+=("$target")
done
if [ ${#targets[@]} -eq 0 ]; then
  echo "fuzz-smoke: no fuzz targets built (scripts/build.sh fuzz)" >&2
  exit 1
fi
exec bash "$root/scripts/fuzz.sh" --no-build --seconds "${FUZZ_SECONDS:-20}" "${targets[@]}"
