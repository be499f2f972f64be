#!/usr/bin/env bash
# The interactive host on a real X server (Xvfb) with a window manager and tray (icewm), driven
# with xdotool. Usage: desktop-test.sh tray|idle HOST GRAB SCREENS_DIR
#   tray: click the tray icon, choose Preferences, choose "Four-finger tap" in the trackpad
#         pop-up and close the window; the settings record must show trackpadFourTap stored true.
#         A second start then makes the running one reopen its preferences and ends at once.
#   idle: ten seconds with no input and no window open; the host must make no wake-ups of its own
#         (its context switches, all threads, are counted from /proc).
set -euo pipefail
mode=$1 host=$2 grab=$3 screens=$4
work=$(mktemp -d)
mkdir -p "$screens" "$work/run" "$work/icewm"
chmod 700 "$work/run"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "desktop-test $mode: $*" >&2
  [ -f "$work/host.err" ] && sed 's/^/host: /' "$work/host.err" >&2
  exit 1
}
# Polls a condition for up to ten seconds: the test waits for what it needs, never for a time.
waitFor() {
  for _ in $(seq 200); do
    if eval "$1"; then return 0; fi
    sleep 0.05
  done
  fail "timed out waiting for: $1"
}

# An X server on a display number it picks itself, so parallel runs never collide.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1024x700x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
waitFor '[ -s "$work/display" ]'
export DISPLAY=":$(head -n1 "$work/display")"
waitFor 'xdpyinfo >/dev/null 2>&1'

# A desktop with a tray, and nothing on it that ticks (no clock, no monitors).
cat >"$work/icewm/preferences" <<'PREFS'
TaskBarShowClock=0
TaskBarShowCPUStatus=0
TaskBarShowNetStatus=0
TaskBarShowMEMStatus=0
TaskBarShowMailboxStatus=0
TaskBarShowAPMStatus=0
TaskBarShowTray=1
DesktopBackgroundColor="rgb:3b/4b/63"
PREFS
ICEWM_PRIVCFG="$work/icewm" icewm >"$work/icewm.log" 2>&1 &
pids+=($!)
trayOwned() {
  python3 - <<'PY'
import ctypes, os, sys
x = ctypes.cdll.LoadLibrary("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XInternAtom.restype = ctypes.c_ulong
x.XGetSelectionOwner.restype = ctypes.c_ulong
display = x.XOpenDisplay(os.environ["DISPLAY"].encode())
atom = x.XInternAtom(ctypes.c_void_p(display), b"_NET_SYSTEM_TRAY_S0", 0)
sys.exit(0 if x.XGetSelectionOwner(ctypes.c_void_p(display), ctypes.c_ulong(atom)) else 1)
PY
}
waitFor trayOwned

export XDG_RUNTIME_DIR="$work/run"
QT_QPA_PLATFORM=xcb "$host" --describe-controls \
  >"$work/host.out" 2>"$work/host.err" &
hostPid=$!
pids+=($hostPid)

# The tray icon: the host's small window docked in the tray.
trayIcon() {
  for window in $(xdotool search --onlyvisible --class tavrin-sim-qt 2>/dev/null); do
    eval "$(xdotool getwindowgeometry --shell "$window")"
    if [ "$WIDTH" -le 48 ] && [ "$HEIGHT" -le 48 ]; then
      iconX=$((X + WIDTH / 2)) iconY=$((Y + HEIGHT / 2))
      return 0
    fi
  done
  return 1
}
waitFor trayIcon
visibleWindows() { xdotool search --onlyvisible --class tavrin-sim-qt 2>/dev/null | wc -l; }

# The host's context switches, all its threads'. A thread-sanitizer build (TSAN_OPTIONS set) has
# one thread more, the sanitizer runtime's own, which wakes ten times a second; it is the one
# sleeping in the raw nanosleep system call (35), which glibc never makes (it sleeps with
# clock_nanosleep), and it is left out.
sanitizerTask=
contextSwitches() {
  local task
  for task in /proc/"$hostPid"/task/*; do
    if [ "$task" != "$sanitizerTask" ]; then cat "$task/status" 2>/dev/null || true; fi
  done | awk '/^(non)?voluntary_ctxt_switches/ { total += $2 } END { print total }'
}
findSanitizerTask() {
  local task
  [ -n "${TSAN_OPTIONS:-}" ] || return 0
  for task in /proc/"$hostPid"/task/*; do
    if [ "$(cut -d' ' -f1 "$task/syscall" 2>/dev/null)" = 35 ]; then sanitizerTask=$task; fi
  done
}

case "$mode" in
  tray)
    before=$(visibleWindows)
    xdotool mousemove "$iconX" "$iconY" click 1
    waitFor '[ "$(visibleWindows)" -gt "$before" ]'
    waitFor 'grep -q "\"menuGeometry\"" "$work/host.out"'
    "$grab" "$screens/tray-menu.png"
    read -r entryX entryY < <(python3 - "$work/host.out" <<'PY'
import json, sys
for line in open(sys.argv[1]):
    record = json.loads(line)
    if "menuGeometry" in record:
        box = record["menuGeometry"]["entries"]["Preferences…"]
print(box["x"] + box["width"] // 2, box["y"] + box["height"] // 2)
PY
    )
    xdotool mousemove "$entryX" "$entryY" click 1
    waitFor 'xdotool search --onlyvisible --name "^Tavrin Preferences" >/dev/null 2>&1'
    prefs=$(xdotool search --onlyvisible --name "^Tavrin Preferences" | head -n1)
    waitFor 'grep -q "\"geometry\":{\"id\":\"PrefsWindowController\"" "$work/host.out"'
    read -r popX popY < <(python3 - "$work/host.out" <<'PY'
import json, sys
for line in open(sys.argv[1]):
    record = json.loads(line)
    if "geometry" in record and record["geometry"]["id"] == "PrefsWindowController":
        box = record["geometry"]["outlets"]["trackpadPopUp"]
print(box["x"] + box["width"] // 2, box["y"] + box["height"] // 2)
PY
    )
    before=$(visibleWindows)
    xdotool mousemove --window "$prefs" "$popX" "$popY" click 1
    waitFor '[ "$(visibleWindows)" -gt "$before" ]'
    waitFor 'grep -q "\"menuGeometry\".*Four-finger tap" "$work/host.out"'
    "$grab" "$screens/tray-trackpad-popup.png"
    read -r entryX entryY < <(python3 - "$work/host.out" <<'PY'
import json, sys
for line in open(sys.argv[1]):
    record = json.loads(line)
    if "Four-finger tap" in record.get("menuGeometry", {}).get("entries", {}):
        box = record["menuGeometry"]["entries"]["Four-finger tap"]
print(box["x"] + box["width"] // 2, box["y"] + box["height"] // 2)
PY
    )
    xdotool mousemove "$entryX" "$entryY" click 1
    waitFor 'grep -q "\"store\":{\"key\":\"trackpadFourTap\",\"value\":true}" "$work/host.out"'
    "$grab" "$screens/tray-preferences.png"
    xdotool windowactivate --sync "$prefs" key alt+F4
    waitFor '! xdotool search --onlyvisible --name "^Tavrin Preferences" >/dev/null 2>&1'
    kill -0 "$hostPid" || fail "the host ended when its window closed"
    # Starting the program again: the running one reopens (the preferences), the new one ends.
    timeout 5 "$host" >"$work/second.out" 2>&1 || fail "the second start did not end at once"
    [ ! -s "$work/second.out" ] || fail "the second start ran: $(head -c 200 "$work/second.out")"
    waitFor 'xdotool search --onlyvisible --name "^Tavrin Preferences" >/dev/null 2>&1'
    echo "desktop-test tray: trackpadFourTap stored true; the window closed; a second start" \
      "reopened the preferences and ended"
    ;;
  idle)
    findSanitizerTask
    # Start-up done: the launch's own short delays have passed once the count stops moving.
    settled=$(contextSwitches)
    for _ in $(seq 40); do
      sleep 0.25
      now=$(contextSwitches)
      [ "$now" = "$settled" ] && break
      settled=$now
    done
    start=$(contextSwitches)
    sleep 10
    end=$(contextSwitches)
    woken=$((end - start))
    echo "desktop-test idle: $woken context switches of the host in 10 s without input" |
      tee "$screens/idle-wakeups.txt"
    [ "$woken" -le 2 ] || fail "the idle host woke $woken times in 10 s"
    ;;
  *) fail "unknown mode $mode" ;;
esac
