#!/usr/bin/env bash
# Short fuzzing passes over the archive location walk and the block scan (a smoke
# test: 15 seconds each). Longer campaigns: FUZZ_SECONDS=3600 bash this script.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
seconds=${FUZZ_SECONDS:-15}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
for target in fuzz_locate fuzz_blocks; do
  binary="$root/build-fuzz/fuzz/$target"
  if [ ! -x "$binary" ]; then
    echo "$target: not built (scripts/build.sh fuzz)" >&2
    status=1
    continue
  fi
  mkdir -p "$work/$target"
  # A seed each: for the block scan a zero byte (no marker added) and a small archive;
  # for the walk a 32-bit image with one "_RAR_" section holding that archive.
  python3 - "$target" "$work/$target/seed" <<'PY'
import struct, sys
archive = (b"Rar!\x1a\x07\x00" + struct.pack("<HBHHHI", 0, 0x73, 0, 13, 0, 0)
           + struct.pack("<HBHHIIBIIBBHI", 0, 0x74, 0x8000, 33, 1, 1, 2, 0, 0, 20, 0x30, 1, 0x20) + b"aZ")
if sys.argv[1] == "fuzz_blocks":
    seed = b"\x00" + archive
else:
    header = bytearray(64 + 4 + 20 + 224 + 40)
    header[0:2] = b"MZ"
    header[60:64] = struct.pack("<I", 64)
    header[64:68] = b"PE\0\0"
    header[70:72] = struct.pack("<H", 1)
    section = 64 + 4 + 20 + 224
    header[section:section + 8] = b"_RAR_\0\0\0"
    header[section + 16:section + 24] = struct.pack("<II", len(archive), len(header))
    seed = bytes(header) + archive
open(sys.argv[2], "wb").write(seed)
PY
  if "$binary" -max_total_time="$seconds" -max_len=4096 -artifact_prefix="$work/" "$work/$target" >"$work/$target.log" 2>&1; then
    echo "$target: $(grep -E '^Done' "$work/$target.log" || true)"
  else
    echo "$target: FAILED" >&2
    grep -E 'ERROR|runtime error|SUMMARY' -A20 "$work/$target.log" | head -60 >&2
    cp "$work"/crash-* "$root/build-fuzz/" 2>/dev/null || true
    status=1
  fi
done
exit $status
