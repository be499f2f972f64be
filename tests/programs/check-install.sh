#!/bin/bash
# Installs the build into a temporary DESTDIR under a prefix of its own and checks the tree:
# exactly the expected files, bin/tavrin a relative link into the bundle, and the installed
# programs answering --version from there.
#   check-install.sh BUILD_DIR VERSION
set -euo pipefail
build=$1 version=$2
dest=$(mktemp -d /tmp/tavrin-install.XXXXXX)
trap 'rm -rf "$dest"' EXIT
prefix=/opt/tavrin-check
DESTDIR=$dest cmake --install "$build" --prefix "$prefix" >"$dest.log" 2>&1 || {
  cat "$dest.log" >&2
  exit 1
}
rm -f "$dest.log"
root=$dest$prefix
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

bundle=lib/tavrin/Tavrin.app/Contents
expected="bin/tavrin
bin/tavrin-record
bin/tavrin-sim
$bundle/Library/LoginItems/TavrinLauncher.app/Contents/MacOS/TavrinLauncher
$bundle/MacOS/Tavrin
$bundle/MacOS/tavrin-open
$bundle/MacOS/tavrin-watchdog
$bundle/MacOS/tavrin-inputd
$(cd "$(dirname "$0")/../../Tavrin/Resources" && find . -type f ! -name README.md ! -path './Strings/*' |
  sed "s|^\./|$bundle/Resources/|")
lib/udev/rules.d/70-tavrin-input.rules
lib/systemd/system/tavrin-inputd.service
lib/systemd/system/tavrin-inputd.socket
share/applications/com.brackwell.Tavrin.desktop
share/gnome-shell/extensions/tavrin@brackwell.com/extension.js
share/gnome-shell/extensions/tavrin@brackwell.com/metadata.json
share/icons/hicolor/scalable/apps/com.brackwell.Tavrin.svg
share/icons/hicolor/symbolic/apps/com.brackwell.Tavrin-symbolic.svg
share/doc/tavrin/changelog.gz
share/doc/tavrin/copyright
share/man/man1/tavrin-record.1.gz
share/man/man1/tavrin-sim.1.gz
share/man/man1/tavrin.1.gz"
actual=$(cd "$root" && find . \( -type f -o -type l \) | sed 's|^\./||' | LC_ALL=C sort)
expected=$(echo "$expected" | LC_ALL=C sort)
if [ "$actual" != "$expected" ]; then
  diff <(echo "$expected") <(echo "$actual") >&2 || true
  fail "the installed tree differs from the expected one (< expected, > installed)"
fi

[ -L "$root/bin/tavrin" ] || fail "bin/tavrin is no link"
[ "$(readlink "$root/bin/tavrin")" = "../$bundle/MacOS/Tavrin" ] ||
  fail "bin/tavrin points to $(readlink "$root/bin/tavrin")"
for program in bin/tavrin "$bundle/MacOS/Tavrin" "$bundle/MacOS/tavrin-open" \
  "$bundle/Library/LoginItems/TavrinLauncher.app/Contents/MacOS/TavrinLauncher"; do
  [ -x "$root/$program" ] || fail "$program is not executable"
done
[ "$("$root/bin/tavrin" --version)" = "tavrin $version" ] || fail "bin/tavrin --version"
[ "$("$root/$bundle/Library/LoginItems/TavrinLauncher.app/Contents/MacOS/TavrinLauncher" --version)" = \
  "TavrinLauncher $version" ] || fail "the launcher's --version"
"$root/bin/tavrin" --help | grep -q '^usage: tavrin' || fail "bin/tavrin --help"
grep -qx "ExecStart=$prefix/$bundle/MacOS/tavrin-inputd" "$root/lib/systemd/system/tavrin-inputd.service" ||
  fail "the input service's unit does not start the installed service"
grep -q '^Exec=tavrin$' "$root/share/applications/com.brackwell.Tavrin.desktop" ||
  fail "the desktop entry does not start tavrin"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$root/share/applications/com.brackwell.Tavrin.desktop"
fi
for page in "$root"/share/man/man1/*.1.gz; do
  errors=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings=w -l "$page" 2>&1 >/dev/null | grep -v 'cannot adjust line' || true)
  [ -z "$errors" ] || fail "$(basename "$page"): $errors"
done
echo "installed $(echo "$actual" | wc -l) files under $prefix"
