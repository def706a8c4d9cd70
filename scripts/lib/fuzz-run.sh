# One libFuzzer run of one target, shared by scripts/fuzz.sh and the smoke passes in
# scripts/test.d, so every target is started, timed and reported the same way.
# Source it, then: fuzz_run TARGET CORPUS_DIR SECONDS [libFuzzer option...]
# The binary comes from $FUZZ_BUILD_DIR (default build-fuzz); the log and any failing
# input stay in build-fuzz/artifacts/TARGET/, so they outlive a temporary corpus.
# Prints "ok    TARGET: Done ..." or "FAIL  TARGET: ..." with the error lines; returns 1 on a failure.

fuzz_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
fuzz_build_dir="$fuzz_root/${FUZZ_BUILD_DIR:-build-fuzz}"  # another fuzz build may be named here

fuzz_run() {
  local target=$1 corpus=$2 seconds=$3
  shift 3
  local binary="$fuzz_build_dir/fuzz/$target"
  local artifacts="$fuzz_build_dir/artifacts/$target"
  if [ ! -x "$binary" ]; then
    echo "FAIL  $target: not built (scripts/build.sh fuzz)" >&2
    return 1
  fi
  mkdir -p "$corpus" "$artifacts"
  local log="$artifacts/last-run.log"
  # Run from the artifacts folder: some targets leave scratch files in the working one.
  if (cd "$artifacts" && "$binary" -max_total_time="$seconds" -artifact_prefix="$artifacts/" "$@" "$corpus" \
        >"$log" 2>&1); then
    echo "ok    $target: $(grep -E '^Done' "$log" | tail -n 1)"
    return 0
  fi
  echo "FAIL  $target: see $log" >&2
  grep -E 'ERROR|runtime error|SUMMARY|Test unit written' -A20 "$log" | head -60 >&2
  return 1
}
