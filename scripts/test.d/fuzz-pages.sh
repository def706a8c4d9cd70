#!/usr/bin/env bash
# A short fuzzing pass over the installer pages (a smoke test: 15 seconds): typed
# and browsed directories, record values and messages of any kind, on the stand-in
# dialogs. Longer campaigns: FUZZ_SECONDS=3600 bash this script.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/scripts/lib/fuzz-run.sh"
seconds=${FUZZ_SECONDS:-15}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/corpus"
# A seed: a short licence, then typed text, a refresh and an Install press.
printf '\000\004Text\000\000\003C:\\Q\002\000\000\004\000\006\000\000\003\352\000\000\000\000' >"$work/corpus/seed"
fuzz_run fuzz_pages "$work/corpus" "$seconds" -max_len=4096
