#!/usr/bin/env bash
# Runs a Windows x86_64 program under wine64 in the build's own prefix, quietly,
# and returns its exit status. Used as ctest's emulator for the cross build.
set -u
export WINEPREFIX="${WINEPREFIX:-${ZELNAR_WINEPREFIX:-/tmp/zelnar-wine-tests}}"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  /usr/lib/wine/wine64 wineboot -i >/dev/null 2>&1 || true
  # A second fixed drive for tests that walk drives: E: is a folder of the prefix.
  mkdir -p "$WINEPREFIX/drive_e"
  ln -sfn ../drive_e "$WINEPREFIX/dosdevices/e:"
fi
exec /usr/lib/wine/wine64 "$@"
