#!/usr/bin/env bash
# Short fuzzing passes over the shell link decoder and the registry stand-in's
# text parser (a smoke run; long campaigns run the same targets for hours).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
status=0
for target in fuzz_shell_link fuzz_registry_text; do
  binary="$root/build-fuzz/fuzz/$target"
  if [ ! -x "$binary" ]; then
    echo "$target: not built (scripts/build.sh fuzz)" >&2
    status=1
    continue
  fi
  corpus=$(mktemp -d)
  echo "== $target (15 s)"
  "$binary" -max_total_time=15 -max_len=4096 "$corpus" 2>&1 | tail -n 1 || status=1
  rm -rf "$corpus"
done
exit $status
