#!/usr/bin/env bash
# Main job, last step: the 64-bit twin of the installer (out/zelnar-setup-x64.exe,
# built by 10-sample.sh) goes through a complete install under wine64 on a private
# Xvfb display, into a sample game directory registered as the game's. A
# screenshot of every page lands in out/screenshots/, the installed game
# directory and shortcuts are copied to out/wine-install/, and the last lines say
# where everything is. The online check is unticked: this installer carries the
# stub's default server settings and the main job talks to no server.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
out=${ZELNAR_OUT:-$root/out}
installer=$out/zelnar-setup-x64.exe
source "$root/tests/e2e/lib.sh"

if [ ! -f "$installer" ]; then
  echo "30-wine-install: $installer is missing (10-sample.sh builds it from build-win64's stub)" >&2
  exit 1
fi
e2e_init "$out/screenshots"
rm -f "$E2E_OUT"/wine-install-*.png "$E2E_OUT"/wine-install.log
if [ ! -f "$E2E_DRIVER" ]; then
  echo "30-wine-install: $E2E_DRIVER is missing: build the win64 build first" >&2
  exit 1
fi
COPY=$out/wine-install

install_sample() {
  local game
  game=$(c_path Games/Quake3)
  mkdir -p "$game"
  printf 'stand-in for the game executable\n' >"$game/quake3.exe"
  "$E2E_WINE" reg add 'HKLM\SOFTWARE\Id\Quake III Arena' /v INSTALLPATH /d 'C:\Games\Quake3' /f \
    >>"$E2E_LOG" 2>&1 || e2e_fail "reg add INSTALLPATH failed"

  start_installer "$installer"
  drv wait-window 90
  drv wait text 1006 'C:\\Games\\Quake3' 60
  e2e_shot welcome >/dev/null
  drv set-check 1015 0 ";;" wait enabled 1002 1 120
  e2e_shot welcome-ready >/dev/null
  drv click 1002 ";;" wait-page license 30
  e2e_shot license >/dev/null
  drv click 1016 ";;" wait-page progress 30
  e2e_shot progress >/dev/null
  # One more picture while the extraction runs, when it is still running.
  drv_try wait-contains 1005 "% complete)" 20 && e2e_shot progress-later >/dev/null
  drv wait-page finish 600
  e2e_shot finish >/dev/null
  drv text 1012
  echo "finish page: $E2E_VALUE"
  case "$E2E_VALUE" in
    'Installation is complete!'*) ;;
    *) e2e_fail "the install did not complete" ;;
  esac
  drv set-check 1014 0 ";;" click 1013 ";;" wait-gone 30
  wait_installer_exit 30

  rm -rf "$COPY"
  mkdir -p "$COPY"
  cp -a "$game" "$COPY/game"
  cp -a "$(c_path "ProgramData/Microsoft/Windows/Start Menu/Programs/Zelnar")" "$COPY/start-menu" 2>/dev/null
  cp -a "$(c_path users/Public/Desktop)" "$COPY/desktop" 2>/dev/null
  if [ -d "$out/sample-mod/zelnar" ]; then
    diff -r "$out/sample-mod/zelnar" "$game/zelnar" >"$E2E_RUN_DIR/diff.txt" 2>&1 ||
      e2e_fail "installed files differ from the sample mod: $(head -n 5 "$E2E_RUN_DIR/diff.txt")"
    echo "installed zelnar directory equals out/sample-mod/zelnar"
  fi
}

e2e_start_display || exit 1
e2e_make_template || exit 1
e2e_run wine-install install_sample
echo
echo "== where everything is"
echo "installer run:     $installer"
echo "screenshots:       $E2E_OUT/wine-install-*.png"
echo "run log:           $E2E_OUT/wine-install.log"
echo "installed game:    $COPY/game"
echo "shortcuts:         $COPY/start-menu, $COPY/desktop"
[ "$E2E_FAILED" -eq 0 ]
