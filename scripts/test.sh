#!/usr/bin/env bash
# Runs every test: set-up, all builds, the native and sanitizer unit tests, the
# unit tests of the Windows build under wine64, short fuzzing passes, and the
# end-to-end checks. Ends with one summary line per suite.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup.sh
declare -a summary=()
status=0
record() {  # name, exit status
  if [ "$2" -eq 0 ]; then summary+=("PASS  $1"); else summary+=("FAIL  $1"); status=1; fi
}

bash scripts/build.sh native asan win64 win32 fuzz; record "build (native, asan, win64, win32, fuzz)" $?

(cd build && ctest -j "$(nproc)" --output-on-failure 2>&1 | tail -n 30); record "native unit tests" ${PIPESTATUS[0]}
(cd build-asan && ctest -j "$(nproc)" --output-on-failure 2>&1 | tail -n 30); record "sanitizer unit tests" ${PIPESTATUS[0]}
export ZELNAR_WINEPREFIX="$root/build-win64/wineprefix"
# The Win32 dialog tests need a display; a private Xvfb serves the wine64 run.
xvfb_pid=""
if [ -z "${DISPLAY:-}" ] && command -v Xvfb >/dev/null; then
  for n in $(seq 71 89); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
    Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    export DISPLAY=":$n"
    sleep 1
    break
  done
fi
(cd build-win64 && ctest --output-on-failure 2>&1 | tail -n 30); record "win64 unit tests under wine64" ${PIPESTATUS[0]}
if [ -n "$xvfb_pid" ]; then
  kill "$xvfb_pid" 2>/dev/null
  unset DISPLAY
fi

for extra in scripts/test.d/*.sh; do
  [ -e "$extra" ] || continue
  bash "$extra"
  suite_status=$?  # taken before the name: a command substitution would reset $?
  record "$(basename "$extra" .sh)" $suite_status
done

echo
echo "==== summary"
printf '%s\n' "${summary[@]}"
exit $status
