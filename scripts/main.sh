#!/usr/bin/env bash
# The main job on the bundled sample: set-up, build, then list and extract the
# sample payload with zelnar-pack.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup.sh
bash scripts/build.sh native win64 win32
for step in scripts/main.d/*.sh; do
  [ -e "$step" ] || continue
  bash "$step"
done
