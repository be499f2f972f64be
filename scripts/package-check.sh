#!/bin/bash
# Installs the Debian package into a clean Debian 12 (minbase chroot), runs the programs there
# (`tavrin --version`, `tavrin` without a display, and tavrin-sim on an example with menus, whose
# output must be the build tree's), purges it with the dependencies it brought and checks that
# no file is left behind.
# The chroot comes from debootstrap once and is cached as a tarball under build/.
#   package-check.sh BUILD_DIR
set -euo pipefail
build=$1
cache=build/debian-12-minbase.tar.gz
deb=$(ls -t "$build"/packages/tavrin_*.deb 2>/dev/null | head -1)
[ -n "$deb" ] || { echo "package-check: no package in $build/packages (make package)" >&2; exit 1; }

if [ "${TAVRIN_PACKAGE_CHECK_STAGE:-}" = "" ]; then
  exec env TAVRIN_PACKAGE_CHECK_STAGE=namespace unshare --mount --propagation private "$0" "$@"
fi

started=$SECONDS
if [ ! -f "$cache" ]; then
  command -v debootstrap >/dev/null || apt-get install -y -qq debootstrap >/dev/null
  mirror=$(awk '/^URIs:/ { print $2; exit }' /etc/apt/sources.list.d/debian.sources 2>/dev/null)
  mirror=${mirror:-http://deb.debian.org/debian}
  staging=$(mktemp -d /tmp/tavrin-debootstrap.XXXXXX)
  debootstrap --variant=minbase bookworm "$staging" "$mirror" >"$staging.log" 2>&1 || {
    tail -20 "$staging.log" >&2
    exit 1
  }
  tar -C "$staging" -czf "$cache.part" . && mv "$cache.part" "$cache"
  rm -rf "$staging" "$staging.log"
  echo "package-check: made the Debian 12 chroot in $((SECONDS - started))s ($cache)"
fi

root=$(mktemp -d /tmp/tavrin-chroot.XXXXXX)
trap 'umount -R "$root/proc" "$root/dev" 2>/dev/null || true; rm -rf --one-file-system "$root"' EXIT
tar -C "$root" -xzf "$cache"
mount -t proc proc "$root/proc"
mount --rbind /dev "$root/dev"
cp /etc/resolv.conf "$root/etc/resolv.conf"
cp "$deb" "$root/tmp/tavrin.deb"
# An example that opens menus and windows: it needs the interface resources the package holds.
example=examples/preferences-four-finger-tap.jsonl
cp "$example" "$root/tmp/example.jsonl"
in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 "$@"; }

# Every file of the system, but the package manager's own records, caches and logs.
files() {
  (cd "$root" && find . -xdev \( -path ./proc -o -path ./dev -o -path ./tmp -o -path ./run \
    -o -path ./var/cache -o -path ./var/lib/apt -o -path ./var/lib/dpkg -o -path ./var/log \
    -o -path ./etc/ld.so.cache \) -prune -o -print | LC_ALL=C sort)
}
before=$(files)
in_root apt-get update -qq
install_started=$SECONDS
in_root apt-get install -y -qq --no-install-recommends /tmp/tavrin.deb >/dev/null
installed=$((SECONDS - install_started))
version=$(in_root tavrin --version)
echo "package-check: installed $(basename "$deb") with its dependencies in ${installed}s;" \
  "in the chroot: $version"
launcher=/usr/lib/tavrin/Tavrin.app/Contents/Library/LoginItems/TavrinLauncher.app/Contents/MacOS/TavrinLauncher
in_root "$launcher" --version >/dev/null
status=0
message=$(in_root tavrin 2>&1 >/dev/null) || status=$?
[ "$status" -eq 1 ] && [[ $message == "tavrin: no display"* ]] || {
  echo "package-check: tavrin without a display ended with $status: $message" >&2
  exit 1
}
echo "package-check: without a display: $message"
installed_output=$(in_root tavrin-sim --notifications /tmp/example.jsonl)
build_output=$("$build/TavrinSim/tavrin-sim" --notifications "$example")
if [ "$installed_output" != "$build_output" ]; then
  echo "package-check: the installed tavrin-sim differs from the build tree's on $example:" >&2
  diff <(echo "$build_output") <(echo "$installed_output") >&2 || true
  exit 1
fi
echo "package-check: the installed tavrin-sim prints the build tree's $(echo "$installed_output" | wc -l)" \
  "records on $example ($(echo "$installed_output" | grep -c '"menu"') of them menus)"
packaged=$(in_root dpkg -L tavrin | grep -c . || true)
depends=$(in_root dpkg-query -W -f='${Depends}' tavrin)
echo "package-check: $packaged paths; Depends: $depends"
in_root apt-get purge -y -qq --autoremove tavrin >/dev/null
after=$(files)
if [ "$before" != "$after" ]; then
  echo "package-check: files left behind or removed (< before, > after):" >&2
  diff <(echo "$before") <(echo "$after") >&2 || true
  exit 1
fi
echo "package-check: purged; nothing left behind ($((SECONDS - started))s in all)"
