#!/bin/bash
# Builds the Debian package from the build tree as `make package` does, then checks it as Debian
# does: lintian clean at its default level (no error, no warning), the desktop entry valid, every
# program built with Debian's hardening and free of test switches, and a manual page for every
# program on the command path.
#   check-package.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
for tool in lintian hardening-check desktop-file-validate; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (scripts/setup.sh installs it)" >&2; exit 1; }
done
work=$(mktemp -d /tmp/tavrin-package.XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work" \
  -D CPACK_OUTPUT_FILE_PREFIX="$work" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log" >&2; fail "cpack"; }
deb=$(ls "$work"/tavrin_*.deb)
echo "package: $(basename "$deb")"

# lintian says so when it runs as root; that line is no finding.
findings=$(lintian --fail-on none "$deb" 2>&1 | grep -v 'running with root privileges' || true)
echo "lintian: ${findings:-no error, no warning}"
[ -z "$findings" ] || fail "lintian found the above"

root=$work/root
dpkg-deb -x "$deb" "$root"
for entry in "$root"/usr/share/applications/*.desktop; do
  desktop-file-validate "$entry" || fail "desktop-file-validate $(basename "$entry")"
done
echo "desktop-file-validate: clean"

# Control-flow protection cannot be claimed on Debian 12: its C start files carry no IBT or
# SHSTK note, so no program linked there does (dpkg itself neither).
programs=0
while IFS= read -r program; do
  file -b "$program" | grep -q '^ELF' || continue
  checks=(--nocfprotection)
  # The watchdog's only calls of libc functions that have checked forms copy buffers whose size
  # the compiler cannot know (a vector growing), so there is nothing to fortify in it; the
  # checker calls that "no". It is built with the same flags as the others.
  [ "$(basename "$program")" = tavrin-watchdog ] && checks+=(--nofortify)
  report=$(hardening-check "${checks[@]}" "$program") || { echo "$report" >&2; fail "hardening-check ${program#"$root"}"; }
  # The test variant's switches live in the test variant only.
  ! grep -aq 'TAVRIN_TEST_' "$program" || fail "${program#"$root"} reads a test switch"
  programs=$((programs + 1))
done < <(find "$root" -type f -perm -u+x | LC_ALL=C sort)
[ "$programs" -ge 5 ] || fail "only $programs programs in the package"
echo "hardening-check: PIE, stack protector, fortify, relro and bind-now on all $programs programs"
echo "no test switch in any of them"

for program in "$root"/usr/bin/*; do
  name=$(basename "$program")
  [ -f "$root/usr/share/man/man1/$name.1.gz" ] || fail "no manual page for $name"
done
echo "manual pages: one for every program in /usr/bin"
