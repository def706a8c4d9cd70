#!/usr/bin/env bash
# Short fuzzing passes over manifest evaluation and HTTP response reading (a smoke
# test: 15 seconds each). Longer campaigns: FUZZ_SECONDS=3600 bash this script.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/scripts/lib/fuzz-run.sh"
seconds=${FUZZ_SECONDS:-15}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0

# Seeds: a manifest with every section and a comment, and responses with and
# without a usable Content-Length (the first byte sets the largest receive).
mkdir -p "$work/fuzz_manifest" "$work/fuzz_http"
printf '=VERSION\r\n1.0\r\n=FILES # files\n1 10 zelnar/a.pk3 1 2 3\n2\t0x1F\tb 1 2 3\n=SITES\nx\n=OBSOLETE\n' \
  >"$work/fuzz_manifest/seed"
printf '\x07HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nhello' >"$work/fuzz_http/seed-a"
printf '\x40HTTP/1.0 404 Not Found\r\ncontent-length: 1 2\r\nContent-Length: 3\r\n\r\nabcdef' >"$work/fuzz_http/seed-b"

for target in fuzz_manifest fuzz_http; do
  fuzz_run "$target" "$work/$target" "$seconds" -max_len=4096 || status=1
done
exit $status
