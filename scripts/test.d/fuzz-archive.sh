#!/usr/bin/env bash
# Short fuzzing passes over the archive location walk and the block scan (a smoke
# test: 15 seconds each). Longer campaigns: FUZZ_SECONDS=3600 bash this script.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/scripts/lib/fuzz-run.sh"
seconds=${FUZZ_SECONDS:-15}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
for target in fuzz_locate fuzz_blocks; do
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
  fuzz_run "$target" "$work/$target" "$seconds" -max_len=4096 || status=1
done
exit $status
