#!/usr/bin/env bash
# Short fuzzing pass over the compressor round trip (a smoke test: 20 seconds).
# Longer campaigns: FUZZ_SECONDS=3600 bash this script.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/scripts/lib/fuzz-run.sh"
seconds=${FUZZ_SECONDS:-20}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Seeds: text, a run, and bytes that look like 8-bit sound, under different controls.
printf '\x02the map the arena the shader the map the arena' >"$work/text"
head -c 3000 /dev/zero | sed 's/^/\x0b/' >"$work/run"
python3 -c "
import math, sys
sys.stdout.buffer.write(bytes([0x51]) + bytes(int(128 + 100 * math.sin(i * 0.05)) & 255 for i in range(6000)))" >"$work/wave"
fuzz_run fuzz_compressor "$work" "$seconds" -max_len=20000 -timeout=30 -rss_limit_mb=4096
