#!/usr/bin/env bash
# Compression benchmark: our archive sizes and times at every level beside gzip -9,
# xz -6 and zstd -19 on the same bytes in the same run, on the sample mod, on its
# WAV files alone, and on a corpus of plain text and programs copied from this
# machine; then the decoder's speed beside gzip -d. Prints ratios; never fails on
# a figure. Usage: scripts/bench-compress.sh [path/to/zelnar-pack]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
pack=${1:-${ZELNAR_PACK:-$root/build/zelnar-pack}}
if [ ! -x "$pack" ]; then
  echo "bench-compress: $pack is missing; build it first with scripts/build.sh native" >&2
  exit 1
fi
for tool in gzip xz zstd tar; do
  command -v $tool >/dev/null || { echo "bench-compress: $tool is missing (scripts/setup.sh installs it)" >&2; exit 1; }
done
work=$(mktemp -d /tmp/zelnar-bench-compress.XXXXXX)
trap 'rm -rf "$work"' EXIT

now() { date +%s%N; }
seconds() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b - a) / 1e9 }'; }
size_of() { stat -c %s "$1"; }

# ---- corpora ---------------------------------------------------------------------

"$pack" sample "$work/sample" --force >/dev/null
mkdir -p "$work/wav"
find "$work/sample" -type f -iname '*.wav' -print0 | LC_ALL=C sort -z | while IFS= read -r -d '' f; do
  cp "$f" "$work/wav/$(basename "$f")"
done

# Plain text (no already-compressed files) and programs, in name order, up to a
# fixed size each, so the same machine always gives the same corpus.
copy_until() {  # dest, byte budget, files from stdin (NUL-separated)
  local dest=$1 budget=$2 used=0 n=0
  mkdir -p "$dest"
  while IFS= read -r -d '' f; do
    local s
    s=$(stat -c %s "$f")
    [ $((used + s)) -le "$budget" ] || continue
    n=$((n + 1))
    cp "$f" "$dest/$(printf '%04d' $n)-$(basename "$f")"
    used=$((used + s))
  done
}
find /usr/share/doc /usr/share/common-licenses -type f ! -name '*.gz' ! -name '*.xz' ! -name '*.bz2' -size -512k -print0 2>/dev/null |
  LC_ALL=C sort -z | copy_until "$work/mixed/text" $((6 * 1024 * 1024))
find /usr/bin -maxdepth 1 -type f -size +16k -size -3M -print0 | LC_ALL=C sort -z | copy_until "$work/mixed/programs" $((10 * 1024 * 1024))

# ---- one corpus ------------------------------------------------------------------

declare -A gzip_size gzip_time
run_corpus() {  # label, directory, levels
  local label=$1 dir=$2 levels=$3
  local tarball=$work/$label.tar
  tar --sort=name --mtime=@0 --owner=0 --group=0 -cf "$tarball" -C "$dir" .
  local raw
  raw=$(du -sb "$dir" | cut -f1)
  echo
  echo "== $label: $(find "$dir" -type f | wc -l) files, $raw bytes"
  printf '%-26s %12s %8s %9s %8s %9s\n' "compressor" "bytes" "of raw" "vs gzip" "seconds" "vs gzip"
  local t0 t1 s
  t0=$(now); gzip -9 -c "$tarball" >"$tarball.gz"; t1=$(now)
  gzip_size[$label]=$(size_of "$tarball.gz"); gzip_time[$label]=$(seconds "$t0" "$t1")
  row() {  # name, bytes, seconds
    awk -v n="$1" -v b="$2" -v t="$3" -v r="$raw" -v gb="${gzip_size[$label]}" -v gt="${gzip_time[$label]}" \
      'BEGIN { printf "%-26s %12d %7.1f%% %9.3f %8.2f %9.2f\n", n, b, 100 * b / r, b / gb, t, (gt > 0 ? t / gt : 0) }'
  }
  row "gzip -9 (tar)" "${gzip_size[$label]}" "${gzip_time[$label]}"
  t0=$(now); xz -6 -T1 -c "$tarball" >"$tarball.xz"; t1=$(now); row "xz -6 (tar)" "$(size_of "$tarball.xz")" "$(seconds "$t0" "$t1")"
  t0=$(now); zstd -q -19 -T1 -c "$tarball" >"$tarball.zst"; t1=$(now); row "zstd -19 (tar)" "$(size_of "$tarball.zst")" "$(seconds "$t0" "$t1")"
  for level in $levels; do
    for mode in solid plain; do
      local flags="-$level -q"
      [ $mode = solid ] && flags="$flags --solid"
      t0=$(now); "$pack" create $flags "$work/$label-$level-$mode.rar" "$dir"; t1=$(now)
      row "zelnar -$level $mode" "$(size_of "$work/$label-$level-$mode.rar")" "$(seconds "$t0" "$t1")"
    done
  done
  if [ "$label" = wav ]; then
    t0=$(now); "$pack" create -5 -q --solid --audio off "$work/wav-noaudio.rar" "$dir"; t1=$(now)
    row "zelnar -5 solid, no audio" "$(size_of "$work/wav-noaudio.rar")" "$(seconds "$t0" "$t1")"
  fi
}

run_corpus sample "$work/sample" "1 2 3 4 5"
run_corpus wav "$work/wav" "2 5"
run_corpus mixed "$work/mixed" "1 2 3 4 5"

# ---- decoding ------------------------------------------------------------------------

echo
echo "== decoding (the installer's decoder through zelnar-pack test, beside gzip -d)"
printf '%-26s %10s %9s %9s\n' "archive" "seconds" "MB/s" "vs gzip"
for label in sample mixed; do
  raw=$(stat -c %s "$work/$label.tar")
  t0=$(now); gzip -d -c "$work/$label.tar.gz" >/dev/null; t1=$(now); gz=$(seconds "$t0" "$t1")
  t0=$(now); "$pack" test "$work/$label-2-solid.rar" >/dev/null; t1=$(now); ours=$(seconds "$t0" "$t1")
  awk -v n="$label gzip -d" -v t="$gz" -v r="$raw" 'BEGIN { printf "%-26s %10.2f %9.1f %9s\n", n, t, r / 1e6 / (t > 0 ? t : 1e-9), "1.00" }'
  awk -v n="$label zelnar -2 solid" -v t="$ours" -v g="$gz" -v r="$raw" \
    'BEGIN { printf "%-26s %10.2f %9.1f %9.2f\n", n, t, r / 1e6 / (t > 0 ? t : 1e-9), (t > 0 ? g / t : 0) }'
done
echo
echo "(vs gzip: size or time divided by gzip -9's; for decoding, our speed divided by gzip -d's)"
