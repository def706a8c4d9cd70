#!/usr/bin/env bash
# Main job on the sample mod: generate it, compress it into a RAR 2.0 archive, list,
# test and extract that archive, then build the installer from each stub that the
# Windows builds made (the 32-bit product and its 64-bit twin) and check those too.
# Everything lands in out/; the last lines say where.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
pack=${ZELNAR_PACK:-$root/build/zelnar-pack}
out=${ZELNAR_OUT:-$root/out}
stub32=$root/build-win32/zelnar-setup-stub.exe
stub64=$root/build-win64/zelnar-setup-stub.exe

step() { echo; echo "== $*"; }

if [ ! -x "$pack" ]; then
  echo "10-sample: $pack is missing; build it first with scripts/build.sh native" >&2
  exit 1
fi
mkdir -p "$out"

step "sample mod -> $out/sample-mod"
"$pack" sample "$out/sample-mod" --force

step "archive -> $out/zelnar-sample.rar"
"$pack" create "$out/zelnar-sample.rar" "$out/sample-mod"
"$pack" list "$out/zelnar-sample.rar"
"$pack" test "$out/zelnar-sample.rar"

step "extract -> $out/sample-extract"
rm -rf "$out/sample-extract"
"$pack" extract "$out/zelnar-sample.rar" "$out/sample-extract"
# The extracted tree must be the generated one, byte for byte.
if ! diff -r "$out/sample-mod" "$out/sample-extract" >/dev/null; then
  echo "10-sample: the extracted files differ from the sample mod" >&2
  diff -rq "$out/sample-mod" "$out/sample-extract" >&2 || true
  exit 1
fi
echo "extracted tree equals the sample mod"

built=()
for pair in "$stub32:$out/zelnar-setup.exe" "$stub64:$out/zelnar-setup-x64.exe"; do
  stub=${pair%%:*}
  image=${pair#*:}
  if [ ! -f "$stub" ]; then
    echo "note: no stub at $stub (scripts/build.sh win32 win64 makes it); $(basename "$image") not built"
    continue
  fi
  step "installer -> $image (stub $stub)"
  "$pack" installer "$image" --archive "$out/zelnar-sample.rar" --stub "$stub"
  "$pack" sum "$image"
  "$pack" list "$image"
  "$pack" test "$image"
  built+=("$image")
done

step "where everything is"
echo "sample mod:        $out/sample-mod"
echo "archive:           $out/zelnar-sample.rar ($(stat -c %s "$out/zelnar-sample.rar") bytes)"
echo "extracted:         $out/sample-extract"
for image in "${built[@]}"; do
  echo "installer:         $image ($(stat -c %s "$image") bytes)"
done
