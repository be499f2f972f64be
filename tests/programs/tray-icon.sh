#!/usr/bin/env bash
# The tray icon as a StatusNotifierItem host receives it: the program on a private X server and
# session bus, under gtk-sni-tray-standalone (which also runs the watcher), sends the installed
# symbolic icon's name, and pixmaps for hosts that draw those.
#   tests/programs/tray-icon.sh BUNDLE
set -uo pipefail
bundle=$1
for tool in Xvfb dbus-run-session gdbus gtk-sni-tray-standalone; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed" >&2; exit 77; }
done
work=$(mktemp -d /tmp/tavrin-tray.XXXXXX)
export work bundle
trap 'rm -rf "$work"' EXIT
dbus-run-session -- bash -c '
  set -u
  fail() { echo "FAIL: $*" >&2; kill $pids 2>/dev/null; exit 1; }
  Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
  pids=$!
  for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
  export DISPLAY=:$(cat "$work/display")
  gtk-sni-tray-standalone --top --watcher >"$work/host.txt" 2>&1 &
  pids="$pids $!"
  watcher() {
    gdbus call --session --dest org.kde.StatusNotifierWatcher --object-path /StatusNotifierWatcher \
      --method org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierWatcher "$1"
  }
  for _ in $(seq 100); do watcher IsStatusNotifierHostRegistered 2>/dev/null | grep -q true && break; sleep 0.1; done
  HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share \
    "$bundle/Contents/MacOS/Tavrin" >"$work/tavrin.txt" 2>&1 &
  pids="$pids $!"
  item=""
  for _ in $(seq 100); do
    item=$(watcher RegisteredStatusNotifierItems 2>/dev/null | tr -d "()<>[],\047" | tr -s " " "\n" | grep "^[:a-zA-Z]" | head -n1)
    [ -n "$item" ] && break
    sleep 0.1
  done
  [ -n "$item" ] || fail "no StatusNotifierItem registered: $(watcher RegisteredStatusNotifierItems) $(watcher IsStatusNotifierHostRegistered) $(cat "$work/tavrin.txt")"
  service=${item%%/*}
  path=/StatusNotifierItem
  [ "$service" != "$item" ] && path=/${item#*/}
  property() {
    gdbus call --session --dest "$service" --object-path "$path" \
      --method org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierItem "$1"
  }
  name=$(property IconName)
  [ "$name" = "(<'"'"'com.brackwell.Tavrin-symbolic'"'"'>,)" ] || fail "IconName is $name"
  property IconPixmap | grep -q "(22, 22, \[" || fail "no 22×22 pixmap: $(property IconPixmap | head -c 200)"
  echo "IconName $name, with pixmaps"
  kill $pids 2>/dev/null
  exit 0
'
