#!/bin/bash
# The programs on a real X server (Xvfb) with a tray (icewm's) and a private session bus
# (dbus-run-session), without input devices: BUNDLE is the test variant's bundle (tavrin-test-app
# with copies of the shipped launcher and opener), whose tavrin reads the probe variables below. The scenario runs in a mount namespace of its own
# whose /run holds only this test's stand-in for the journal's socket, and with a home of its own.
#
#   desktop-run.sh first-run BUNDLE HELPER SCREENS_DIR
#       tavrin starts, shows the permission window with what to do on Linux and the unauthorized
#       menu in the tray, writes its log file and its journal line.
#   desktop-run.sh relaunch BUNDLE HELPER SCREENS_DIR
#       with the input permission granted at the port, the user opens About Tavrin from the tray,
#       the window's Advanced… pop-up and chooses "Restart Now Using the Helper": the launcher
#       starts, its pong reaches tavrin over the bus, tavrin quits, the launcher starts a new
#       tavrin and quits eight seconds later.
#
# HELPER is tavrin-test-desktop (screenshots, waiting for the tray). Screenshots go to SCREENS_DIR.
# The menus tavrin shows are read from the file it writes under TAVRIN_TEST_SHOWN_MENUS_FILE;
# where its windows' controls and its menus' entries are, and the windows' texts, from the one
# under TAVRIN_TEST_DESCRIBE_CONTROLS_FILE (tests/programs/TestProbeVariables.h).
set -euo pipefail

if [ "${TAVRIN_DESKTOP_STAGE:-}" = "" ]; then
  # A mount namespace and a mount of its own need root (`make test` runs as root).
  [ "$(id -u)" = 0 ] || { echo "SKIP: needs root for its mount namespace" >&2; exit 77; }
  # A process namespace of its own too: the launcher asks which of this user's programs run, and
  # another checkout's tests may run theirs as the same user at the same time.
  exec env TAVRIN_DESKTOP_STAGE=namespace unshare --mount --pid --fork --mount-proc \
    --propagation private "$0" "$@"
fi
here=$(cd "$(dirname "$0")" && pwd)
mode=$1 bundle=$2 helper=$3 screens=$4

if [ "$TAVRIN_DESKTOP_STAGE" = namespace ]; then
  mount -t tmpfs tmpfs /run
  mkdir -p /run/systemd/journal
  exec env TAVRIN_DESKTOP_STAGE=bus dbus-run-session -- "$0" "$@"
fi

work=$(mktemp -d /tmp/tavrin-desktop.XXXXXX)
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in $(programPids "$bundle/Contents/MacOS/Tavrin") $(programPids "$launcher"); do
    kill -9 "$pid" 2>/dev/null || true
  done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

export HOME=$work/home
export XDG_CONFIG_HOME=$HOME/.config XDG_DATA_HOME=$HOME/.local/share
export XDG_RUNTIME_DIR=$work/runtime XDG_SESSION_TYPE=x11
unset WAYLAND_DISPLAY TAVRIN_TEST_ASSUME_INPUT_ACCESS TAVRIN_TEST_DESCRIBE_CONTROLS_FILE
unset TAVRIN_TEST_SHOWN_MENUS_FILE
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$screens"
chmod 700 "$XDG_RUNTIME_DIR"
log=$XDG_DATA_HOME/Tavrin/tavrin.log
helperLog=$XDG_DATA_HOME/Tavrin/tavrinHelper.log
launcher=$bundle/Contents/Library/LoginItems/TavrinLauncher.app/Contents/MacOS/TavrinLauncher

fail() {
  echo "FAIL: $*" >&2
  local file
  for file in "$work"/*.txt "$work"/*.jsonl "$log" "$helperLog"; do
    if [ -f "$file" ]; then echo "--- $file" >&2; cat "$file" >&2; fi
  done
  exit 1
}
# waitFor SECONDS WHAT COMMAND...: polls the condition every 50 ms until it holds.
waitFor() {
  local deadline=$((SECONDS + $1)) what=$2
  shift 2
  until "$@"; do
    [ $SECONDS -lt $deadline ] || fail "timed out waiting for $what"
    sleep 0.05
  done
}
# This run's processes of a program: by the real path of their executable, and by this run's own
# home in their environment, so that runs side by side never see or stop each other's.
programPids() {
  local exe pid
  # find complains about processes that end while it looks; what it finds still counts.
  for exe in $({ find /proc -mindepth 2 -maxdepth 2 -name exe -lname "$(readlink -f "$1")" \
    2>/dev/null || true; }); do
    pid=${exe#/proc/}
    pid=${pid%/exe}
    if tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qx "HOME=$HOME"; then echo "$pid"; fi
  done
}
# The tray icon: a small window of tavrin's embedded below the tray's own.
trayIcon() {
  local window
  for window in $(xdotool search --onlyvisible --class Tavrin 2>/dev/null); do
    eval "$(xdotool getwindowgeometry --shell "$window")"
    if [ "$WIDTH" -le 64 ] && [ "$HEIGHT" -le 64 ]; then
      echo "$window"
      return 0
    fi
  done
  return 1
}
# described RECORD [ID|TITLE]: the last record of that kind tavrin wrote in controls.jsonl (a
# window's by its id, a menu's by an entry's title) holds; prints nothing and fails while none.
described() {
  python3 - "$work/controls.jsonl" "$@" <<'PY'
import json, sys
path, kind, key = sys.argv[1], sys.argv[2], sys.argv[3]
found = None
try:
    for line in open(path):
        record = json.loads(line).get(kind)
        if record is None:
            continue
        if kind == "geometry" and record["id"] == key:
            found = record
        if kind == "menuGeometry" and key in record["entries"]:
            found = record
except FileNotFoundError:
    pass
if found is None:
    sys.exit(1)
print(json.dumps(found))
PY
}
# centreOf RECORD KEY BOX: the middle of a control ("geometry" outlet) or entry ("menuGeometry").
centreOf() {
  described "$1" "$2" | python3 -c '
import json, sys
record, name = json.load(sys.stdin), sys.argv[1]
box = (record.get("outlets") or record.get("entries"))[name]
print(box["x"] + box["width"] // 2, box["y"] + box["height"] // 2)' "$3"
}
isDescribed() { described "$@" >/dev/null; }
visibleWindow() { xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n1; }
running() { [ -n "$(programPids "$1")" ]; }
notRunning() { [ -z "$(programPids "$1")" ]; }
journalHas() { grep -q -- "$1" "$work/journal.txt" 2>/dev/null; }
logHas() { grep -q -- "$2" "$1" 2>/dev/null; }

python3 "$here/journal-receiver.py" /run/systemd/journal/socket "$work/journal.txt" &
pids+=($!)
waitFor 10 "the journal's socket" test -S /run/systemd/journal/socket

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.txt" &
pids+=($!)
waitFor 10 "the X server" test -s "$work/display"
export DISPLAY=:$(cat "$work/display")
mkdir -p "$work/icewm"
ICEWM_PRIVCFG=$work/icewm icewm >"$work/icewm.txt" 2>&1 &
pids+=($!)
"$helper" wait-for-tray 10 || fail "icewm shows no tray"

case $mode in
  first-run)
    TAVRIN_TEST_SHOWN_MENUS_FILE=$work/menus.txt \
      TAVRIN_TEST_DESCRIBE_CONTROLS_FILE=$work/controls.jsonl \
      "$bundle/Contents/MacOS/Tavrin" >"$work/tavrin-out.txt" 2>&1 &
    pids+=($!)
    waitFor 20 "the permission window" \
      xdotool search --onlyvisible --name "^Permission Needed"
    waitFor 10 "the permission window's controls" isDescribed geometry AccessibilityWindowController
    # What to do on Linux (the input service to switch on), and nothing of a settings pane.
    described geometry AccessibilityWindowController | python3 -c '
import json, sys
window = json.load(sys.stdin)
path = window["texts"].get("sysPrefsPathField", "")
for needed in ("tavrin-inputd", "systemctl enable"):
    assert needed in path, "the permission window does not say " + repr(needed) + ": " + path
for hidden in ("padlockField", "enableAppField", "openSysPrefsButton"):
    assert hidden not in window["outlets"], hidden + " is shown"
assert "System Preferences" not in json.dumps(window, ensure_ascii=False), "macOS wording shown"
' || fail "the permission window does not show the input permission's instructions"
    waitFor 10 "the tray icon" eval "trayIcon >/dev/null"
    "$helper" screenshot "$screens/first-run-permission-window.png"
    xdotool mousemove --window "$(trayIcon)" 4 4 click 1 >/dev/null
    waitFor 10 "the tray's menu" grep -qx "Grant Access to Input Devices…" "$work/menus.txt"
    sleep 0.5  # the menu is drawn after it is shown
    "$helper" screenshot "$screens/first-run-unauthorized-menu.png"
    grep -qx "Grant Access to Input Devices…" "$work/menus.txt" ||
      fail "the menu opened from the tray is not the unauthorized menu"
    logHas "$log" "build 1.0.0" || fail "no log file $log with the build line"
    waitFor 10 "the journal line" journalHas '"SYSLOG_IDENTIFIER": "Tavrin"'
    journalHas "com-brackwell-Tavrin Tavrin 1.0.0 started" || fail "no start line in the journal"
    echo "first run: permission window, unauthorized menu, log file and journal line"
    ;;
  relaunch)
    # The tap starts a minute after the core: this machine has no /dev/uinput to make it with.
    mkdir -p "$XDG_CONFIG_HOME/tavrin"
    echo '{"touchListenerDelay": 60, "launchOnLogin": false}' \
      >"$XDG_CONFIG_HOME/tavrin/com.brackwell.Tavrin.json"
    TAVRIN_TEST_ASSUME_INPUT_ACCESS=1 \
      TAVRIN_TEST_DESCRIBE_CONTROLS_FILE=$work/controls.jsonl \
      "$bundle/Contents/MacOS/Tavrin" >"$work/tavrin-out.txt" 2>&1 &
    first=$!
    pids+=($first)
    # As the user does: the tray's menu, About Tavrin, the window's Advanced… pop-up, the entry.
    waitFor 20 "the tray icon" eval "trayIcon >/dev/null"
    xdotool mousemove --window "$(trayIcon)" 4 4 click 1 >/dev/null
    waitFor 10 "the tray's menu" isDescribed menuGeometry "About Tavrin"
    read -r x y < <(centreOf menuGeometry "About Tavrin" "About Tavrin")
    xdotool mousemove "$x" "$y" click 1
    waitFor 10 "the About window" isDescribed geometry AboutWindowController
    waitFor 10 "the About window on the screen" eval '[ -n "$(visibleWindow "^About Tavrin")" ]'
    read -r x y < <(centreOf geometry AboutWindowController debugButton)
    xdotool mousemove --window "$(visibleWindow "^About Tavrin")" "$x" "$y" click 1
    waitFor 10 "the Advanced menu" isDescribed menuGeometry "Restart Now Using the Helper"
    "$helper" screenshot "$screens/relaunch-advanced-menu.png"
    read -r x y < <(centreOf menuGeometry "Restart Now Using the Helper" \
      "Restart Now Using the Helper")
    xdotool mousemove "$x" "$y" click 1
    waitFor 20 "the launcher" running "$launcher"
    waitFor 10 "the pong to reach tavrin" logHas "$log" "Received response from launcher, terminating"
    cp "$log" "$work/first-tavrin.txt"
    waitFor 10 "the first tavrin to quit" notRunning "$bundle/Contents/MacOS/Tavrin"
    logHas "$helperLog" "Pong sent" || fail "the launcher sent no pong"
    logHas "$helperLog" "Relaunching app after seconds: 3" || fail "the launcher was not told to relaunch"
    waitFor 15 "the new tavrin" running "$bundle/Contents/MacOS/Tavrin"
    second=$(programPids "$bundle/Contents/MacOS/Tavrin")
    [ "$second" != "$first" ] || fail "the new tavrin has the old process id"
    logHas "$helperLog" "Launching at path $(readlink -f "$bundle")/Contents/MacOS/Tavrin" ||
      fail "the launcher did not start tavrin by its executable path"
    waitFor 12 "the launcher to quit" notRunning "$launcher"
    running "$bundle/Contents/MacOS/Tavrin" || fail "the new tavrin did not survive the launcher"
    logHas "$helperLog" "Terminating after deadline" || fail "the launcher did not quit on its deadline"
    # From the launcher's own log: the start of tavrin to its end, in milliseconds.
    lived=$(awk '/Launching at path/ { split($1, t, "[:.]"); start = ((t[1] * 60 + t[2]) * 60 + t[3]) * 1000 + t[4] }
      /Terminating after deadline/ { split($1, t, "[:.]"); end = ((t[1] * 60 + t[2]) * 60 + t[3]) * 1000 + t[4] }
      END { print end - start }' "$helperLog")
    [ "$lived" -ge 7900 ] && [ "$lived" -le 9000 ] ||
      fail "the launcher quit ${lived} ms after starting tavrin, not eight seconds"
    "$helper" screenshot "$screens/relaunch-new-instance.png"
    echo "relaunch: tavrin $first quit on the pong, the launcher started tavrin $second and quit" \
      "${lived} ms later"
    ;;
  *)
    fail "unknown mode $mode"
    ;;
esac
