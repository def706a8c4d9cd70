# Shared machinery of the end-to-end runs under wine64: one Xvfb display, one
# booted wine prefix copied afresh for every run, the page driver, screenshots,
# a local web server, and failure reports that name the run, the check, the
# screenshot and the driver's last words. Sourced by scripts/test.d/e2e-wine.sh
# and scripts/main.d/30-wine-install.sh.
#
# Driver values are compared in the driver's escaped form: a CR is \r, a LF is
# \n and a backslash is \\, so expected texts are written in single quotes as
# 'C:\\Games\\Quake3' or 'complete!\r\n\r\nNew versions'.

# ---------------------------------------------------------------- set-up

E2E_WINE=/usr/lib/wine/wine64
E2E_WINESERVER=/usr/lib/wine/wineserver
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="

# e2e_init OUT_DIR: paths, a scratch folder removed at exit, and the clean-up trap.
e2e_init() {
  E2E_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
  E2E_OUT=$1
  E2E_WIN64=${E2E_WIN64_BUILD:-$E2E_ROOT/build-win64}
  E2E_NATIVE=${E2E_NATIVE_BUILD:-$E2E_ROOT/build}
  E2E_DRIVER=$E2E_WIN64/zelnar-e2e-driver.exe
  E2E_FAKE=$E2E_WIN64/zelnar-e2e-fake.exe
  E2E_STUB=$E2E_WIN64/zelnar-setup-stub.exe
  E2E_PACK=$E2E_NATIVE/zelnar-pack
  mkdir -p "$E2E_OUT"
  E2E_WORK=$(mktemp -d /tmp/zelnar-e2e.XXXXXX)
  E2E_XVFB_PID=""
  E2E_HTTP_PID=""
  E2E_PASSED=0
  E2E_FAILED=0
  E2E_SKIPPED=0
  E2E_FAILED_RUNS=()
  trap e2e_cleanup EXIT
}

e2e_cleanup() {
  e2e_stop_http
  if [ -n "${E2E_XVFB_PID:-}" ]; then
    kill "$E2E_XVFB_PID" 2>/dev/null
    wait "$E2E_XVFB_PID" 2>/dev/null
    E2E_XVFB_PID=""
  fi
  if [ -d "${E2E_WORK:-}" ]; then
    for prefix in "$E2E_WORK"/*/prefix "$E2E_WORK"/template; do
      [ -d "$prefix" ] && WINEPREFIX=$prefix "$E2E_WINESERVER" -k 2>/dev/null
    done
    [ "${E2E_KEEP:-0}" = 1 ] && echo "e2e: scratch kept in $E2E_WORK" || rm -rf "$E2E_WORK"
  fi
}

# e2e_start_display: an Xvfb of our own on the first free display from :90.
e2e_start_display() {
  local n
  for n in $(seq 90 130); do
    [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
    Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >"$E2E_WORK/xvfb.log" 2>&1 &
    E2E_XVFB_PID=$!
    local waited
    for waited in $(seq 1 50); do
      [ -e "/tmp/.X11-unix/X$n" ] && break
      kill -0 "$E2E_XVFB_PID" 2>/dev/null || break
      sleep 0.1
    done
    if [ -e "/tmp/.X11-unix/X$n" ] && kill -0 "$E2E_XVFB_PID" 2>/dev/null; then
      export DISPLAY=":$n"
      return 0
    fi
    wait "$E2E_XVFB_PID" 2>/dev/null
    E2E_XVFB_PID=""
  done
  echo "e2e: no X display could be started (see $E2E_WORK/xvfb.log)" >&2
  return 1
}

# e2e_make_template: boots one prefix; every run starts from a copy of it, which
# saves wine's boot (about ten seconds) per run.
e2e_make_template() {
  local started=$SECONDS
  mkdir -p "$E2E_WORK/template"
  WINEPREFIX=$E2E_WORK/template "$E2E_WINE" wineboot -i >"$E2E_WORK/wineboot.log" 2>&1 </dev/null
  # Wine hides files whose names begin with a dot; Windows does not, and the
  # installer's walks skip hidden files, so show them as Windows would.
  WINEPREFIX=$E2E_WORK/template "$E2E_WINE" reg add 'HKCU\Software\Wine' /v ShowDotFiles /d Y /f \
    >>"$E2E_WORK/wineboot.log" 2>&1 </dev/null
  WINEPREFIX=$E2E_WORK/template "$E2E_WINESERVER" -w
  if [ ! -f "$E2E_WORK/template/system.reg" ]; then
    echo "e2e: wineboot left no registry in the template prefix (see $E2E_WORK/wineboot.log)" >&2
    return 1
  fi
  echo "e2e: wine prefix template ready in $((SECONDS - started)) s"
}

# ---------------------------------------------------------------- runs

# e2e_run NAME FUNCTION: runs FUNCTION in a subshell with a fresh prefix copy; a
# failed check ends the subshell (e2e_fail exits), the prefix's wine processes
# are ended afterwards whatever happened.
e2e_run() {
  local name=$1 body=$2 started=$SECONDS status
  local prefix=$E2E_WORK/$name/prefix
  mkdir -p "$E2E_WORK/$name"
  cp -a "$E2E_WORK/template" "$prefix"
  : >"$E2E_OUT/$name.log"
  echo "---- e2e run $name"
  # Start the prefix's server and services now, detached from every pipe, and
  # keep the server until the run ends.
  WINEPREFIX=$prefix "$E2E_WINESERVER" -p >/dev/null 2>&1 </dev/null
  WINEPREFIX=$prefix "$E2E_WINE" reg query 'HKLM\Software\Wine' >/dev/null 2>&1 </dev/null
  (
    export WINEPREFIX=$prefix
    E2E_RUN=$name
    E2E_RUN_DIR=$E2E_WORK/$name
    E2E_LOG=$E2E_OUT/$name.log
    E2E_SHOT=0
    "$body"
  )
  status=$?
  WINEPREFIX=$prefix "$E2E_WINESERVER" -k 2>/dev/null
  WINEPREFIX=$prefix "$E2E_WINESERVER" -w 2>/dev/null
  [ "${E2E_KEEP:-0}" = 1 ] || rm -rf "$prefix"
  if [ $status -eq 0 ]; then
    E2E_PASSED=$((E2E_PASSED + 1))
    echo "PASS  e2e $name ($((SECONDS - started)) s)"
  elif [ $status -eq 77 ]; then
    E2E_SKIPPED=$((E2E_SKIPPED + 1))
    echo "SKIP  e2e $name"
  else
    E2E_FAILED=$((E2E_FAILED + 1))
    E2E_FAILED_RUNS+=("$name")
    echo "FAIL  e2e $name ($((SECONDS - started)) s): log $E2E_OUT/$name.log"
  fi
}

e2e_log() { echo "$*" >>"$E2E_LOG"; }

# e2e_fail MESSAGE: reports the failed check with a screenshot and the page's
# controls, then ends the run.
e2e_fail() {
  local shot
  shot=$(e2e_shot failure)
  {
    echo "FAIL [$E2E_RUN] $*"
    echo "  screenshot: $shot"
    echo "  page controls:"
    "$E2E_WINE" "$E2E_DRIVER" dump >"$E2E_RUN_DIR/dump.out" 2>&1 </dev/null
    sed 's/^/    /' "$E2E_RUN_DIR/dump.out"
  } >>"$E2E_LOG"
  sed -n '/^FAIL \[/,$p' "$E2E_LOG" | tail -n 40 >&2
  exit 1
}

e2e_skip() {
  echo "SKIP [$E2E_RUN] $*" | tee -a "$E2E_LOG"
  exit 77
}

# e2e_shot NAME: screenshot of the whole display; prints its path.
e2e_shot() {
  E2E_SHOT=$((E2E_SHOT + 1))
  local path
  path=$(printf '%s/%s-%02d-%s.png' "$E2E_OUT" "$E2E_RUN" "$E2E_SHOT" "$1")
  import -window root "$path" 2>>"$E2E_LOG" || path="(screenshot failed)"
  echo "$path"
}

# drv COMMAND...: runs the driver; its output lands in the log, in E2E_OUTPUT and
# (the last line) in E2E_VALUE. A driver failure is a failed check.
drv() {
  local out status
  # Into a file, never a pipe: wine's service processes may inherit the handle
  # and keep a pipe open long after the driver has ended.
  "$E2E_WINE" "$E2E_DRIVER" "$@" >"$E2E_RUN_DIR/driver.out" 2>&1 </dev/null
  status=$?
  out=$(cat "$E2E_RUN_DIR/driver.out")
  # The driver prints a line for every answer and every failure of its own; a
  # non-zero exit with no output at all is wine failing to start it. Start it once more.
  if [ $status -ne 0 ] && [ -z "$out" ]; then
    echo "\$ driver $* (no output, exit $status: started again)" >>"$E2E_LOG"
    "$E2E_WINE" "$E2E_DRIVER" "$@" >"$E2E_RUN_DIR/driver.out" 2>&1 </dev/null
    status=$?
    out=$(cat "$E2E_RUN_DIR/driver.out")
  fi
  { echo "\$ driver $*"; echo "$out" | sed 's/^/  /'; } >>"$E2E_LOG"
  E2E_OUTPUT=$out
  E2E_VALUE=$(printf '%s\n' "$out" | tail -n 1)
  [ $status -eq 0 ] || e2e_fail "driver $*: $(printf '%s\n' "$out" | grep -m1 FAIL || echo "exit $status: $out")"
}

# drv_try COMMAND...: the same, but a failure is only returned, not a failed check.
drv_try() {
  "$E2E_WINE" "$E2E_DRIVER" "$@" >"$E2E_RUN_DIR/driver.out" 2>&1 </dev/null
  local status=$?
  { echo "\$ driver $* (may fail)"; sed 's/^/  /' "$E2E_RUN_DIR/driver.out"; } >>"$E2E_LOG"
  E2E_OUTPUT=$(cat "$E2E_RUN_DIR/driver.out")
  E2E_VALUE=$(printf '%s\n' "$E2E_OUTPUT" | tail -n 1)
  return $status
}

# expect WHAT ACTUAL EXPECTED
expect() {
  if [ "$2" != "$3" ]; then
    e2e_fail "$1: got \"$2\", expected \"$3\""
  fi
  e2e_log "ok: $1"
}

# expect_control PROPERTY ID EXPECTED WHAT: one driver read, compared.
expect_control() {
  drv "$1" "$2"
  expect "$4 ($1 of control $2)" "$E2E_VALUE" "$3"
}

# expect_file_bytes WHAT FILE EXPECTED_FILE
expect_same_file() {
  [ -f "$2" ] || e2e_fail "$1: $2 is missing"
  cmp -s "$2" "$3" || e2e_fail "$1: $2 differs from $3"
  e2e_log "ok: $1"
}

# start_installer EXE [ARGS]: starts a Windows program in the run's prefix; its
# console output goes to the run's folder.
start_installer() {
  "$E2E_WINE" "$@" >"$E2E_RUN_DIR/installer.out" 2>&1 </dev/null &
  E2E_INSTALLER_PID=$!
  e2e_log "started $* as $E2E_INSTALLER_PID"
}

# wait_installer_exit SECONDS: the program must end by itself.
wait_installer_exit() {
  local waited
  for waited in $(seq 1 $(($1 * 10))); do
    kill -0 "$E2E_INSTALLER_PID" 2>/dev/null || { wait "$E2E_INSTALLER_PID"; return 0; }
    sleep 0.1
  done
  e2e_fail "the installer process did not end within $1 s"
}

# Linux path of a C: path inside the run's prefix: c_path 'Games/Quake3'.
c_path() { echo "$WINEPREFIX/drive_c/$1"; }

# ---------------------------------------------------------------- web server

# e2e_start_http ROOT: the local web server on 127.0.0.1 with a free port, which
# lands in E2E_HTTP_PORT; requests are logged to E2E_HTTP_LOG.
e2e_start_http() {
  E2E_HTTP_LOG=$E2E_WORK/http-requests.log
  rm -f "$E2E_WORK/http.port"
  python3 "$E2E_ROOT/tests/e2e/http_server.py" --root "$1" --log "$E2E_HTTP_LOG" \
    --port-file "$E2E_WORK/http.port" --lifetime 1200 >"$E2E_WORK/http.out" 2>&1 &
  E2E_HTTP_PID=$!
  local waited
  for waited in $(seq 1 100); do
    [ -s "$E2E_WORK/http.port" ] && break
    kill -0 "$E2E_HTTP_PID" 2>/dev/null || break
    sleep 0.1
  done
  if [ ! -s "$E2E_WORK/http.port" ]; then
    echo "e2e: the local web server did not start (see $E2E_WORK/http.out)" >&2
    return 1
  fi
  E2E_HTTP_PORT=$(cat "$E2E_WORK/http.port")
}

e2e_stop_http() {
  if [ -n "${E2E_HTTP_PID:-}" ]; then
    kill "$E2E_HTTP_PID" 2>/dev/null
    wait "$E2E_HTTP_PID" 2>/dev/null
    E2E_HTTP_PID=""
  fi
}

# A port on 127.0.0.1 that nobody listens on: bound, read and released at once.
e2e_closed_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'
}

# ---------------------------------------------------------------- summary

# e2e_summary SUITE: the closing line the CI reader counts; exit status 1 on any failure.
e2e_summary() {
  echo
  echo "e2e screenshots and logs: $E2E_OUT"
  [ ${#E2E_FAILED_RUNS[@]} -eq 0 ] || echo "e2e failed runs: ${E2E_FAILED_RUNS[*]}"
  echo "$1: $E2E_PASSED passed, $E2E_FAILED failed, $E2E_SKIPPED skipped"
  [ "$E2E_FAILED" -eq 0 ]
}
