#!/usr/bin/env bash
# Short fuzzing pass over the compressor round trip (a smoke test: 20 seconds).
# Longer campaigns: FUZZ_SECONDS=3600 bash this script.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
seconds=${FUZZ_SECONDS:-20}
binary="${FUZZ_BUILD:-$root/build-fuzz}/fuzz/fuzz_compressor"
if [ ! -x "$binary" ]; then
  echo "fuzz_compressor: not built (scripts/build.sh fuzz)" >&2
  exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Seeds: text, a run, and bytes that look like 8-bit sound, under different controls.
printf '\x02the map the arena the shader the map the arena' >"$work/text"
head -c 3000 /dev/zero | sed 's/^/\x0b/' >"$work/run"
python3 -c "
import math, sys
sys.stdout.buffer.write(bytes([0x51]) + bytes(int(128 + 100 * math.sin(i * 0.05)) & 255 for i in range(6000)))" >"$work/wave"
"$binary" -max_total_time="$seconds" -max_len=20000 -timeout=30 -rss_limit_mb=4096 "$work" 2>&1 | tail -n 3
