#!/usr/bin/env bash
# A short fuzzing pass over the installer pages (a smoke test: 15 seconds): typed
# and browsed directories, record values and messages of any kind, on the stand-in
# dialogs. Longer campaigns: FUZZ_SECONDS=3600 bash this script.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
seconds=${FUZZ_SECONDS:-15}
binary=${FUZZ_PAGES_BINARY:-$root/build-fuzz/fuzz/fuzz_pages}
if [ ! -x "$binary" ]; then
  echo "fuzz_pages: not built (scripts/build.sh fuzz)" >&2
  exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/corpus"
# A seed: a short licence, then typed text, a refresh and an Install press.
printf '\000\004Text\000\000\003C:\\Q\002\000\000\004\000\006\000\000\003\352\000\000\000\000' >"$work/corpus/seed"
if "$binary" -max_total_time="$seconds" -max_len=4096 -artifact_prefix="$work/" "$work/corpus" >"$work/log" 2>&1; then
  echo "fuzz_pages: $(grep -E '^Done' "$work/log" || true)"
else
  tail -n 40 "$work/log"
  for artifact in "$work"/crash-* "$work"/leak-* "$work"/timeout-*; do
    [ -e "$artifact" ] && { echo "fuzz_pages: failing input:"; od -A d -t x1 "$artifact" | head -n 20; }
  done
  exit 1
fi
