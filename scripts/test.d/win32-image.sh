#!/usr/bin/env bash
# Checks the 32-bit installer stub without running it (this machine cannot run
# 32-bit programs): PE32 image for i386 with the GUI subsystem, imports from system
# DLLs only, the resources compiled in, the settings block the packer fills, and,
# when zelnar-pack can build installers, that a built installer's archive is found
# by the image walk and reads back through list and test. The 64-bit twin's headers
# are checked too when it has been built.
# Usage: scripts/test.d/win32-image.sh [STUB.exe]   (default build-win32/zelnar-setup-stub.exe)
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
stub=${1:-$root/build-win32/zelnar-setup-stub.exe}
twin=$root/build-win64/zelnar-setup-stub.exe
pack=${ZELNAR_PACK:-$root/build/zelnar-pack}
objdump=i686-w64-mingw32-objdump
windres=i686-w64-mingw32-windres
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

passed=0
failed=0
ok() { passed=$((passed + 1)); echo "ok    $1"; }
bad() { failed=$((failed + 1)); echo "FAIL  $1"; [ $# -gt 1 ] && printf '      %s\n' "${@:2}"; }
# check NAME FILE PATTERN: the file holds a line matching the fixed text PATTERN
check_line() { if grep -qF -- "$3" "$2"; then ok "$1"; else bad "$1" "missing: $3"; fi; }

if [ ! -f "$stub" ]; then
  echo "win32-image: no stub at $stub; build it with scripts/build.sh win32" >&2
  echo "0 passed, 1 failed"
  exit 1
fi

# ---- headers -------------------------------------------------------------------------
$objdump -f "$stub" >"$work/f.txt" 2>&1
$objdump -p "$stub" >"$work/p.txt" 2>&1
check_line "image format is pei-i386" "$work/f.txt" "file format pei-i386"
check_line "machine is i386" "$work/f.txt" "architecture: i386"
check_line "optional header is PE32" "$work/p.txt" "(PE32)"
if grep -q "(PE32+)" "$work/p.txt"; then bad "not PE32+"; else ok "not PE32+"; fi
check_line "subsystem is Windows GUI" "$work/p.txt" "(Windows GUI)"

# ---- imports ---------------------------------------------------------------------------
allowed="kernel32.dll user32.dll gdi32.dll comctl32.dll comdlg32.dll shell32.dll ole32.dll advapi32.dll
ws2_32.dll wsock32.dll wintrust.dll crypt32.dll msvcrt.dll"
imports=$(awk '/DLL Name:/ {print tolower($3)}' "$work/p.txt" | sort -u)
if [ -z "$imports" ]; then
  bad "imports are listed" "objdump found no import table"
else
  strays=()
  for dll in $imports; do
    case " $(echo $allowed) " in *" $dll "*) ;; *) strays+=("$dll") ;; esac
  done
  if [ ${#strays[@]} -eq 0 ]; then ok "imports only system DLLs: $(echo $imports)"; else bad "imports only system DLLs" "not allowed: ${strays[*]}"; fi
  for needed in kernel32.dll user32.dll comctl32.dll comdlg32.dll shell32.dll; do
    case " $(echo $imports) " in *" $needed "*) ok "imports $needed" ;; *) bad "imports $needed" ;; esac
  done
fi

# ---- resources -------------------------------------------------------------------------
if $windres -i "$stub" -O rc -o "$work/res.rc" 2>"$work/windres.err"; then
  r=$work/res.rc
  # The frame style numbers: popup, caption, system menu, minimise box, modal frame,
  # centred, font; the progress and finish pages add the three-dimensional look.
  for page in 101 104; do
    if grep -A1 "^$page DIALOGEX" "$r" | grep -q "STYLE 0x80ca08c0"; then ok "template $page frame style"; else bad "template $page frame style"; fi
  done
  for page in 102 103; do
    if grep -A1 "^$page DIALOGEX" "$r" | grep -q "STYLE 0x80ca08c4"; then ok "template $page frame style"; else bad "template $page frame style"; fi
  done
  if [ "$(grep -c -E '^10[1-4] DIALOGEX .*0, 0, 271, 135$' "$r")" = 4 ]; then ok "four templates of 271 x 135"; else bad "four templates of 271 x 135"; fi
  if [ "$(grep -c 'CONTROL 112, -1, "STATIC", 0x5000100e, 5, 8, 44, 119' "$r")" = 4 ]; then ok "side picture on every page"; else bad "side picture on every page"; fi
  check_line "Install starts disabled" "$r" 'CONTROL "&Install", 1002, "BUTTON", 0x58010000, 210, 114, 55, 15'
  check_line "directory box" "$r" 'CONTROL "", 1006, "EDIT", 0x50810080, 55, 37, 155, 12'
  check_line "licence box" "$r" 'CONTROL "", 1017, "EDIT", 0x50a11844, 55, 25, 210, 87'
  check_line "licence text resource" "$r" '119 "TEXT"'
  check_line "side picture bitmap" "$r" '112 2 /* RT_BITMAP */'
  check_line "icon group" "$r" '117 14 /* RT_GROUP_ICON */'
  check_line "file version 1.0.0.0" "$r" 'FILEVERSION 1, 0, 0, 0'
  check_line "product version 1.0.0.0" "$r" 'PRODUCTVERSION 1, 0, 0, 0'
else
  bad "resources can be read back" "$(cat "$work/windres.err")"
fi

# ---- settings block --------------------------------------------------------------------
markers=$(grep -c -a -o "ZELNAR-SETTINGS" "$stub" || true)
if [ "$markers" = 1 ]; then ok "one settings block"; else bad "one settings block" "found $markers markers"; fi

# ---- the 64-bit twin --------------------------------------------------------------------
if [ -f "$twin" ]; then
  x86_64-w64-mingw32-objdump -p "$twin" >"$work/p64.txt" 2>&1
  check_line "twin is PE32+" "$work/p64.txt" "(PE32+)"
  check_line "twin subsystem is Windows GUI" "$work/p64.txt" "(Windows GUI)"
else
  echo "note  no 64-bit twin at $twin; its checks are skipped"
fi

# ---- a built installer ------------------------------------------------------------------
if [ -x "$pack" ] && "$pack" installer --help >/dev/null 2>&1; then
  mod=$work/mod
  mkdir -p "$mod/zelnar/maps" "$mod/_optional"
  printf 'Zelnar test readme\r\n' >"$mod/zelnar/readme.html"
  head -c 70000 /dev/zero | tr '\0' 'z' >"$mod/zelnar/maps/arena.bsp"
  printf 'seta fs_game zelnar\n' >"$mod/_optional/autoexec.cfg"
  if "$pack" installer "$work/setup.exe" "$mod" --store --stub "$stub" >"$work/installer.log" 2>&1; then
    ok "zelnar-pack installer builds from the stub"
    if "$pack" list "$work/setup.exe" >"$work/list.txt" 2>&1; then
      ok "zelnar-pack list reads the installer"
      for name in readme.html arena.bsp autoexec.cfg; do check_line "list names $name" "$work/list.txt" "$name"; done
    else
      bad "zelnar-pack list reads the installer" "$(tail -n 5 "$work/list.txt")"
    fi
    if "$pack" test "$work/setup.exe" >"$work/test.txt" 2>&1; then ok "zelnar-pack test passes the installer"; else bad "zelnar-pack test passes the installer" "$(tail -n 5 "$work/test.txt")"; fi
    # The archive section is found by the image walk: its offset, as list reports it,
    # lies inside the file, and one byte flipped in it is caught by test.
    offset=$(grep -o -i -E 'offset[ =:]+(0x)?[0-9a-f]+' "$work/list.txt" | head -n 1 | grep -o -i -E '(0x)?[0-9a-f]+$' || true)
    if [ -n "$offset" ]; then
      offset=$((offset))
      size=$(stat -c %s "$work/setup.exe")
      if [ "$offset" -gt 0 ] && [ "$offset" -lt "$size" ]; then ok "archive section found at $offset"; else bad "archive section inside the file" "offset $offset, size $size"; fi
      cp "$work/setup.exe" "$work/corrupt.exe"
      at=$((offset + 20000))  # inside the 70000 stored bytes of arena.bsp
      python3 - "$work/corrupt.exe" "$at" <<'PY'
import sys
path, at = sys.argv[1], int(sys.argv[2])
with open(path, "r+b") as f:
    f.seek(at)
    b = f.read(1)
    f.seek(at)
    f.write(bytes([b[0] ^ 0x5A]))
PY
      if "$pack" test "$work/corrupt.exe" >/dev/null 2>&1; then bad "a flipped byte fails test"; else ok "a flipped byte fails test"; fi
    else
      bad "list reports the section offset" "$(head -n 3 "$work/list.txt")"
    fi
  else
    bad "zelnar-pack installer builds from the stub" "$(tail -n 5 "$work/installer.log")"
  fi
else
  echo "note  zelnar-pack installer is not available at $pack; the built-installer checks are skipped"
fi

echo
echo "win32-image: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
