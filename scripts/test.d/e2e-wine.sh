#!/usr/bin/env bash
# End-to-end runs of the real x64 installer under wine64 on a private Xvfb display:
# each run gets a fresh copy of one booted prefix, a local web server on 127.0.0.1
# plays the project's server, and the page driver works and reads the pages.
# Screenshots of every page and a log per run land in out/e2e/ (a CI artefact).
#
# Environment: E2E_WIN64_BUILD (default build-win64) and E2E_NATIVE_BUILD (default
# build) name the builds to use; E2E_ONLY="run names" picks runs; E2E_KEEP=1 keeps
# the prefixes for a look after the suite.
set -uo pipefail
source "$(dirname "$0")/../../tests/e2e/lib.sh"
e2e_init "$(cd "$(dirname "$0")/../.." && pwd)/out/e2e"
rm -f "$E2E_OUT"/*.png "$E2E_OUT"/*.log

GAME_WIN='C:\Games\Quake3'
GAME_ESC='C:\\Games\\Quake3'  # the same, as the driver prints it
WEBSITE_HOST=www.zelnar.test  # shown in texts and written to a shortcut, never contacted
WEBSITE_URL=http://www.zelnar.test/

# Finish page texts, in the driver's escaped form.
TEXT_UNCHECKED="Installation is complete!\\r\\n\\r\\nNew versions of Zelnar become available regularly and it's recommended that you check online for updates now. Updates can be installed automatically either by clicking the button below or invoking the 'Update Zelnar' icon on your desktop. Note that you'll need to be connected to the internet to run the automatic online update."
TEXT_CURRENT="Installation is complete and your version of Zelnar is completely up to date!\\r\\n\\r\\nYou can play Zelnar right away by clicking the 'Play Zelnar' icon on your desktop, or by connecting to a server running Zelnar.\\r\\n\\r\\nTo check for updates in the future, double-click the 'Update Zelnar' icon on your desktop, or visit $WEBSITE_HOST."
TEXT_ABORTED="Installation has been aborted.\\r\\n\\r\\nYou cannot play Zelnar until the installation has been completed."
BOX_NO_CONNECTION='You must have a connection to the internet\r\nto download the latest updates.'
BOX_CANNOT_STORE="Couldn't store files required\\r\\nto download the latest updates."

# ---------------------------------------------------------------- helpers of the runs

set_registered_dir() {
  "$E2E_WINE" reg add 'HKLM\SOFTWARE\Id\Quake III Arena' /v INSTALLPATH /d "$1" /f >>"$E2E_LOG" 2>&1 ||
    e2e_fail "reg add INSTALLPATH $1 failed"
}

# A game directory holding quake3.exe, at a path below drive_c.
make_game_dir() {
  mkdir -p "$(c_path "$1")"
  printf 'stand-in for the game executable\n' >"$(c_path "$1")/quake3.exe"
}

# Welcome page until Install is enabled with the directory shown, then Install.
welcome_to_license() {
  drv wait-window 90
  drv wait text 1006 "$1" 60
  e2e_shot welcome >/dev/null
  drv wait enabled 1002 1 120
  e2e_shot welcome-ready >/dev/null
}

# Licence page to the finish page without interference.
install_to_finish() {
  drv click 1002 ";;" wait-page license 30
  e2e_shot license >/dev/null
  drv text 1017
  [ -n "$E2E_VALUE" ] || e2e_fail "the licence box is empty"
  drv click 1016 ";;" wait-page progress 30
  e2e_shot progress >/dev/null
  drv wait-page finish 300
  e2e_shot finish >/dev/null
}

# Finish the program without opening anything: untick the readme box, Finish.
finish_quietly() {
  drv set-check 1014 0 ";;" click 1013 ";;" wait-gone 30
  wait_installer_exit 30
}

# Requests the web server saw since the mark (a line count of its log).
http_requests_since() { tail -n +"$(($1 + 1))" "$E2E_HTTP_LOG"; }
http_mark() { wc -l <"$E2E_HTTP_LOG"; }

# ---------------------------------------------------------------- the runs

# The harness on its own, against the stand-in installer: display, prefix,
# driver, message boxes, screenshots.
run_harness() {
  start_installer "$E2E_FAKE"
  drv wait-window 90 ";;" page
  expect "first page" "$E2E_VALUE" welcome
  e2e_shot welcome >/dev/null
  drv wait enabled 1002 1 30 ";;" pos 1001
  expect "bar after the check" "$E2E_VALUE" 1024
  drv set-check 1015 0 ";;" click 1002 ";;" wait-page license 10 ";;" click 1016 ";;" wait-page progress 10
  e2e_shot progress >/dev/null
  drv wait-page finish 30 ";;" click 1010 ";;" box "Update Zelnar" 10
  expect "update box text" "$E2E_VALUE" "Fake updater: nothing to download."
  e2e_shot update-box >/dev/null
  drv box-ok "Update Zelnar" 5 ";;" no-box "Update Zelnar" 1
  finish_quietly
}

# 1 and 6: registered directory, full install with the update check against the
# local server, files, optional files, clean-up, shortcuts; then the update
# button; then a second install over the first.
run_registry_install() {
  make_game_dir Games/Quake3
  set_registered_dir "$GAME_WIN"
  local game
  game=$(c_path Games/Quake3)
  # Left-overs of an earlier install to be cleaned up, and a player's own copy of
  # an optional file that the installer must keep.
  mkdir -p "$game/_install/sub"
  echo a >"$game/_install/a.tmp"; echo b >"$game/_install/sub/b.tmp"; echo k >"$game/_install/.keep"
  local kept_optional=${OPTIONAL_FILES[0]}
  echo "player's own settings" >"$game/$kept_optional"
  local mark
  mark=$(http_mark)

  start_installer "$SETUP_BIG"
  welcome_to_license "$GAME_ESC"
  drv checked 1015 ";;" checked 1016 ";;" checked 1017
  install_to_finish
  expect_control text 1012 "$TEXT_CURRENT" "finish text with a current manifest"
  expect_control visible 1014 1 "readme box shown"
  expect_control checked 1014 1 "readme box ticked"
  http_requests_since "$mark" | grep -q '^GET /download/zelnarinstall.txt 200$' ||
    e2e_fail "the server saw no manifest request: $(http_requests_since "$mark" | tr '\n' ';')"

  # The mod's files, byte for byte; optional files below the game directory.
  local f
  while IFS= read -r f; do
    expect_same_file "extracted $f" "$game/$f" "$SAMPLE/$f"
  done < <(cd "$SAMPLE" && find zelnar -type f | sort)
  for f in "${OPTIONAL_FILES[@]}"; do
    if [ "$f" = "$kept_optional" ]; then
      expect "player's optional $f kept" "$(cat "$game/$f")" "player's own settings"
    else
      expect_same_file "optional $f" "$game/$f" "$SAMPLE/_optional/$f"
    fi
  done

  # Clean-up: files below _install gone, the directories stay.
  [ -d "$game/_install/sub" ] || e2e_fail "_install/sub was removed; only files should go"
  local left
  left=$(find "$game/_install" -type f | tr '\n' ' ')
  expect "files left below _install" "$left" ""

  check_shortcuts "$game"

  # 6: the update button fetches the unsigned updater, stores it, does not start it.
  mark=$(http_mark)
  drv click 1010 ";;" box "Update Zelnar" 60
  local box_text=$E2E_VALUE
  e2e_shot update-box >/dev/null
  [ -n "$box_text" ] || e2e_fail "the update box has no text"
  [ "$box_text" != "$BOX_NO_CONNECTION" ] || e2e_fail "the updater download found no connection"
  [ "$box_text" != "$BOX_CANNOT_STORE" ] || e2e_fail "the updater could not be stored"
  e2e_log "update box: $box_text"
  drv box-ok "Update Zelnar" 5 ";;" no-box "Update Zelnar" 1
  expect_same_file "downloaded updater" "$game/zelnar/zelnarinstall.exe" "$WWW/files/zelnarinstall.exe"
  http_requests_since "$mark" | grep -q 'files/zelnarinstall.exe 200$' ||
    e2e_fail "the server saw no updater request: $(http_requests_since "$mark" | tr '\n' ';')"
  sleep 2
  [ ! -e "$game/zelnar/updater-started.txt" ] || e2e_fail "the unsigned updater was started"
  drv page
  expect "page after the update box" "$E2E_VALUE" finish
  finish_quietly

  # Second install over the first: optional files stay as the player left them,
  # the mod's own files are replaced.
  local changed_optional=${OPTIONAL_FILES[${#OPTIONAL_FILES[@]} - 1]}
  echo "changed by the player" >"$game/$changed_optional"
  echo "stale" >"$game/zelnar/readme.html"
  start_installer "$SETUP_BIG"
  welcome_to_license "$GAME_ESC"
  install_to_finish
  expect_control text 1012 "$TEXT_CURRENT" "finish text of the second install"
  expect "optional $changed_optional after a second install" "$(cat "$game/$changed_optional")" "changed by the player"
  expect_same_file "readme.html replaced" "$game/zelnar/readme.html" "$SAMPLE/zelnar/readme.html"
  finish_quietly
}

check_shortcuts() {
  local game=$1
  local menu desktop
  menu=$(c_path "ProgramData/Microsoft/Windows/Start Menu/Programs/Zelnar")
  desktop=$(c_path users/Public/Desktop)
  local names
  names=$(cd "$menu" 2>/dev/null && ls | tr '\n' '|')
  expect "start-menu shortcuts" "$names" "Play Zelnar.lnk|Update Zelnar.url|Zelnar Homepage.url|Zelnar Manual.url|"
  names=$(cd "$desktop" 2>/dev/null && ls | tr '\n' '|')
  expect "desktop shortcuts" "$names" "Play Zelnar.lnk|Update Zelnar.url|"
  local link
  for link in 'C:\ProgramData\Microsoft\Windows\Start Menu\Programs\Zelnar\Play Zelnar.lnk' \
              'C:\users\Public\Desktop\Play Zelnar.lnk'; do
    drv read-link "$link"
    expect "fields of $link" "$(printf '%s\n' "$E2E_OUTPUT" | tr '\n' '|')" \
      "description=Play Zelnar|path=$GAME_ESC\\\\quake3.exe|arguments=+set fs_game zelnar|working_dir=$GAME_ESC|icon_path=$GAME_ESC\\\\zelnar\\\\zelnar.ico|icon_index=0|"
  done
  expect "Zelnar Homepage.url" "$(cat "$menu/Zelnar Homepage.url")" "$(printf '[InternetShortcut]\r\nURL=%s' "$WEBSITE_URL")"
  expect "Zelnar Manual.url" "$(cat "$menu/Zelnar Manual.url")" \
    "$(printf '[InternetShortcut]\r\nURL=file://%s\\zelnar\\readme.html' "$GAME_WIN")"
  local update f
  for f in "$menu/Update Zelnar.url" "$desktop/Update Zelnar.url"; do
    update=$(cat "$f")
    case "$update" in
      "$(printf '[InternetShortcut]\r\nURL=http://127.0.0.1/files/zelnarinstall.exe')" | \
      "$(printf '[InternetShortcut]\r\nURL=http://127.0.0.1:%s/files/zelnarinstall.exe' "$E2E_HTTP_PORT")")
        e2e_log "ok: $f" ;;
      *) e2e_fail "$f holds \"$update\"" ;;
    esac
  done
  # Internet shortcut files end right after the address.
  [ "$(tail -c 1 "$menu/Zelnar Manual.url")" = "l" ] || e2e_fail "Zelnar Manual.url ends with a line end"
}

# 2: no registry value; the search finds the game on another fixed drive.
run_search_other_drive() {
  mkdir -p "$E2E_RUN_DIR/drive_e/Games/Q3"
  printf 'stand-in\n' >"$E2E_RUN_DIR/drive_e/Games/Q3/quake3.exe"
  ln -sfn "$E2E_RUN_DIR/drive_e" "$WINEPREFIX/dosdevices/e:"
  start_installer "$SETUP_SMALL"
  drv wait-window 90
  e2e_shot welcome >/dev/null
  drv wait text 1006 'E:\\Games\\Q3' 120
  drv wait enabled 1002 1 60
  # The line began with the looking clause (no directory at the first refresh), so
  # once the check has passed and the directory is known it is empty.
  drv wait text 1005 "" 30
  e2e_shot found >/dev/null
  drv close ";;" wait-gone 30
  wait_installer_exit 30
}

# 3: one byte of the archive section changed: corrupt status, Install never enabled.
run_corrupt_archive() {
  make_game_dir Games/Quake3
  set_registered_dir "$GAME_WIN"
  start_installer "$SETUP_CORRUPT"
  drv wait-window 90
  drv wait text 1005 "Archive corrupt, unable to continue. Get Zelnar from $WEBSITE_HOST." 120
  e2e_shot corrupt >/dev/null
  expect_control pos 1001 1024 "bar after the failed check"
  expect_control text 1006 "$GAME_ESC" "directory still shown"
  expect_control enabled 1002 0 "Install after the failed check"
  drv set-text 1006 'C:\Games' ";;" sleep 1
  expect_control enabled 1002 0 "Install after typing a directory"
  drv close ";;" wait-gone 30
  wait_installer_exit 30
}

# 4: Abort at once after Accept, during the extraction of the large payload.
run_abort() {
  make_game_dir Games/Quake3
  set_registered_dir "$GAME_WIN"
  start_installer "$SETUP_BIG"
  welcome_to_license "$GAME_ESC"
  drv click 1002 ";;" wait-page license 30
  drv click 1016 ";;" wait-page progress 30 ";;" click 1003
  # Abort disables itself at once, unless the page has already gone to the finish page.
  if ! drv_try wait enabled 1003 0 5; then
    drv page
    [ "$E2E_VALUE" = finish ] || [ "$E2E_VALUE" = none ] || e2e_fail "Abort stayed enabled on page $E2E_VALUE"
  fi
  drv wait-page finish 120
  e2e_shot finish >/dev/null
  drv text 1012
  local text=$E2E_VALUE
  case "$text" in
    "$TEXT_ABORTED") ;;
    'Errors have occurred: \n'*'Operation aborted.'*)
      # The worker saw the abort in the extraction and skipped the later phases.
      [ ! -e "$(c_path "users/Public/Desktop/Play Zelnar.lnk")" ] ||
        e2e_fail "shortcuts were made after an aborted extraction" ;;
    *) e2e_fail "finish text after Abort: \"$text\"" ;;
  esac
  expect_control visible 1014 0 "readme box after Abort"
  expect_control checked 1014 0 "readme box after Abort"
  drv close ";;" wait-gone 30
  wait_installer_exit 30
}

# 5: the update check unticked: no manifest request, the unchecked text.
run_update_check_off() {
  make_game_dir Games/Quake3
  set_registered_dir "$GAME_WIN"
  local mark
  mark=$(http_mark)
  start_installer "$SETUP_SMALL"
  welcome_to_license "$GAME_ESC"
  drv set-check 1015 0
  install_to_finish
  expect_control text 1012 "$TEXT_UNCHECKED" "finish text with the check off"
  [ -z "$(http_requests_since "$mark")" ] ||
    e2e_fail "requests with the check off: $(http_requests_since "$mark" | tr '\n' ';')"
  finish_quietly
}

# 5: the check on, but nothing listens on the server's port.
run_server_down() {
  make_game_dir Games/Quake3
  set_registered_dir "$GAME_WIN"
  start_installer "$SETUP_SERVER_DOWN"
  welcome_to_license "$GAME_ESC"
  expect_control checked 1015 1 "update check option"
  install_to_finish
  expect_control text 1012 "$TEXT_UNCHECKED" "finish text with the server down"
  finish_quietly
}

# ---------------------------------------------------------------- preparation

# The installers under test, built from the sample mod and a small mod with the
# local server's settings. Sets SETUP_* and SAMPLE, OPTIONAL_FILES, WWW.
prepare_installers() {
  SAMPLE=$E2E_WORK/sample-mod
  "$E2E_PACK" sample "$SAMPLE" >"$E2E_WORK/sample.log" 2>&1 || { cat "$E2E_WORK/sample.log"; return 1; }
  mapfile -t OPTIONAL_FILES < <(cd "$SAMPLE/_optional" && find . -type f | sed 's|^\./||' | sort)
  [ ${#OPTIONAL_FILES[@]} -gt 0 ] || { echo "e2e: the sample mod has no optional files"; return 1; }

  local small=$E2E_WORK/small-mod
  mkdir -p "$small/zelnar" "$small/_optional"
  cp "$SAMPLE/zelnar/readme.html" "$small/zelnar/"
  printf '// small test payload\nset fs_zelnar 1\n' >"$small/zelnar/zelnar.cfg"
  cp "$SAMPLE/_optional/${OPTIONAL_FILES[0]}" "$small/_optional/"

  WWW=$E2E_WORK/www
  mkdir -p "$WWW/download" "$WWW/files"
  printf '=VERSION\n1.0 beta 1H\n=FILES\n1 3f2a0010 zelnar/zelnar.pk3 1024 0 0\n2 0x20 zelnar/readme.html 12 0 0 # docs\n=SITES\nhttp://127.0.0.1/\n' \
    >"$WWW/download/zelnarinstall.txt"
  cp "$E2E_FAKE" "$WWW/files/zelnarinstall.exe"
  e2e_start_http "$WWW" || return 1

  local common=(--stub "$E2E_STUB" --server-host 127.0.0.1 --server-ip 127.0.0.1
                --website-host "$WEBSITE_HOST" --website-url "$WEBSITE_URL"
                --manifest "$WWW/download/zelnarinstall.txt")
  SETUP_BIG=$E2E_WORK/setup-sample.exe
  SETUP_SMALL=$E2E_WORK/setup-small.exe
  SETUP_CORRUPT=$E2E_WORK/setup-corrupt.exe
  SETUP_SERVER_DOWN=$E2E_WORK/setup-server-down.exe
  build_installer "$SETUP_BIG" "$SAMPLE" "${common[@]}" --port "$E2E_HTTP_PORT" || return 1
  build_installer "$SETUP_SMALL" "$small" "${common[@]}" --port "$E2E_HTTP_PORT" || return 1
  build_installer "$SETUP_SERVER_DOWN" "$small" "${common[@]}" --port "$(e2e_closed_port)" || return 1
  python3 "$E2E_ROOT/tests/e2e/flip_archive_byte.py" "$SETUP_SMALL" "$SETUP_CORRUPT" >/dev/null || return 1
}

# build_installer OUT MOD_DIR OPTIONS...: what lies below MOD_DIR (zelnar\...,
# _optional\...) becomes the archive.
build_installer() {
  local out=$1 mod=$2
  shift 2
  if ! "$E2E_PACK" installer "$out" "$mod" "$@" >"$E2E_WORK/pack.log" 2>&1; then
    echo "e2e: zelnar-pack installer failed for $out:"
    cat "$E2E_WORK/pack.log"
    return 1
  fi
}

# ---------------------------------------------------------------- main

started=$SECONDS
for tool in Xvfb import python3 "$E2E_WINE"; do
  command -v "$tool" >/dev/null || { echo "e2e: $tool is missing (scripts/setup.sh installs it)"; exit 1; }
done
if [ ! -f "$E2E_DRIVER" ] || [ ! -f "$E2E_FAKE" ]; then
  echo "e2e: $E2E_DRIVER or $E2E_FAKE is missing: build the win64 build first"
  exit 1
fi
e2e_start_display || exit 1
e2e_make_template || exit 1

selected() { [ -z "${E2E_ONLY:-}" ] || [[ " $E2E_ONLY " == *" $1 "* ]]; }

selected harness && e2e_run harness run_harness

# The real installer needs the stub and zelnar-pack's installer and sample
# commands. While the source tree has no stub target the runs are skipped; once
# it has one, a missing piece is a failure.
real_ready=1
missing=""
if [ ! -f "$E2E_STUB" ]; then
  missing="$E2E_STUB is missing"
elif [ ! -x "$E2E_PACK" ] || ! "$E2E_PACK" installer --help >/dev/null 2>&1 ||
     ! "$E2E_PACK" sample --help >/dev/null 2>&1; then
  missing="$E2E_PACK lacks the installer or sample command"
fi
if [ -n "$missing" ]; then
  echo "e2e: $missing"
  real_ready=0
  if grep -qs 'zelnar-setup-stub' "$E2E_ROOT"/frontend/CMakeLists.txt "$E2E_ROOT"/resources/CMakeLists.txt; then
    E2E_FAILED=$((E2E_FAILED + 1))
    E2E_FAILED_RUNS+=(prepare)
    real_ready=2
  fi
elif ! prepare_installers; then
  echo "e2e: the installers under test could not be built"
  E2E_FAILED=$((E2E_FAILED + 1))
  E2E_FAILED_RUNS+=(prepare)
  real_ready=2
fi
real_runs=(registry_install search_other_drive corrupt_archive abort update_check_off server_down)
for run in "${real_runs[@]}"; do
  selected "$run" || continue
  if [ $real_ready -eq 1 ]; then
    e2e_run "$run" "run_$run"
  elif [ $real_ready -eq 0 ]; then
    echo "SKIP  e2e $run (no installer to run yet)"
    E2E_SKIPPED=$((E2E_SKIPPED + 1))
  fi
done
echo "e2e: $((SECONDS - started)) s in all"
e2e_summary e2e
