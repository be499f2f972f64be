#!/usr/bin/env bash
# Screenshots of the installed program for the README (docs/screens/): its icon in an XEmbed tray
# (trayer) and under a StatusNotifierItem host (gtk-sni-tray-standalone with
# status-notifier-watcher), each on a light and a dark panel; the permission window; the
# preferences window. Everything runs on a private X server (Xvfb) and session bus.
#   scripts/screens.sh [BUILD_DIR] [OUTPUT_DIR]
# Needs xvfb, icewm, trayer, haskell-status-notifier-item-utils, haskell-gtk-sni-tray-utils,
# xdotool and ImageMagick's convert.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/default}
out=${2:-$root/docs/screens}
work=$(mktemp -d /tmp/tavrin-screens.XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
convert=${CONVERT:-/usr/bin/convert}  # ImageMagick
grab() { "$build/tests/programs/tavrin-test-desktop" screenshot "$1"; }
# waitFor SECONDS COMMAND...: until the command succeeds.
waitFor() {
  local until=$((SECONDS + $1))
  shift
  until "$@" >/dev/null 2>&1; do
    [ $SECONDS -lt $until ] || { echo "screens: timed out: $*" >&2; return 1; }
    sleep 0.2
  done
}

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
# The shots that need the input devices granted are of the test variant, built from the same
# composition: the installed program has no switch that assumes access.
test_app=$build/tests/programs/Tavrin.app/Contents/MacOS/Tavrin
export XDG_DATA_DIRS=$prefix/share:/usr/share
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share
export XDG_RUNTIME_DIR=$work/runtime
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
mkdir -p "$out"

Xvfb -displayfd 3 -screen 0 1280x600x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
pids+=($!)
waitFor 10 test -s "$work/display"
export DISPLAY=:$(cat "$work/display")

# The program on a tray; `panel` is the panel's colour, `kind` the protocol.
trayShot() {
  local kind=$1 panel=$2 name=$3 tray
  if [ "$kind" = xembed ]; then
    trayer --edge top --align right --widthtype request --height 28 --tint "0x${panel#\#}" \
      --transparent true --alpha 0 --SetDockType true >/dev/null 2>&1 &
    tray=$!
  else
    gtk-sni-tray-standalone --top --end --size 28 --color "$panel" --watcher >/dev/null 2>&1 &
    tray=$!
    waitFor 10 dbus-send --session --print-reply --dest=org.freedesktop.DBus / \
      org.freedesktop.DBus.GetNameOwner string:org.kde.StatusNotifierWatcher
  fi
  sleep 1
  TAVRIN_TEST_ASSUME_INPUT_ACCESS=1 "$test_app" >"$work/$name.txt" 2>&1 &
  local app=$!
  sleep 3
  grab "$work/$name-full.png"
  "$convert" "$work/$name-full.png" -crop 200x30+1080+0 +repage "$out/$name.png"
  kill $app $tray 2>/dev/null || true
  wait $app $tray 2>/dev/null || true
}

export -f trayShot grab waitFor
export build prefix work out convert
dbus-run-session -- bash -c '
  set -e
  trayShot xembed "#f4f5f7" tray-xembed-light
  trayShot xembed "#24272e" tray-xembed-dark
  trayShot sni "#f4f5f7" tray-sni-light
  trayShot sni "#24272e" tray-sni-dark
'

# The windows under a window manager: the permission window of a session without access, then
# the preferences window of one with it (opened by starting the program again).
ICEWM_PRIVCFG=$work/icewm icewm >/dev/null 2>&1 &
pids+=($!)
mkdir -p "$work/icewm"
sleep 1
"$prefix/bin/tavrin" >"$work/permission.txt" 2>&1 &
app=$!
waitFor 15 xdotool search --onlyvisible --name "^Permission Needed"
sleep 1
grab "$work/permission-full.png"
window=$(xdotool search --onlyvisible --name "^Permission Needed" | head -n1)
eval "$(xdotool getwindowgeometry --shell "$window")"
"$convert" "$work/permission-full.png" -crop "$((WIDTH + 16))x$((HEIGHT + 40))+$((X - 8))+$((Y - 32))" \
  +repage "$out/permission.png"
kill $app 2>/dev/null || true
wait $app 2>/dev/null || true

TAVRIN_TEST_ASSUME_INPUT_ACCESS=1 "$test_app" >"$work/prefs.txt" 2>&1 &
app=$!
sleep 2
TAVRIN_TEST_ASSUME_INPUT_ACCESS=1 "$test_app" >/dev/null 2>&1 || true
waitFor 15 xdotool search --onlyvisible --name "^Preferences"
sleep 1
grab "$work/prefs-full.png"
window=$(xdotool search --onlyvisible --name "^Preferences" | head -n1)
eval "$(xdotool getwindowgeometry --shell "$window")"
"$convert" "$work/prefs-full.png" -crop "$((WIDTH + 16))x$((HEIGHT + 40))+$((X - 8))+$((Y - 32))" \
  +repage "$out/preferences-linux.png"
kill $app 2>/dev/null || true
echo "screens: written to $out"
