#!/usr/bin/env bash
# Runs one test program inside a real Linux kernel: Debian's kernel package under qemu (TCG, no
# KVM needed) with a busybox initramfs that loads the given modules, runs the program as root
# and powers off. The kernel package is downloaded once into the cache directory.
#
#   qemu-guest-test.sh --cache DIR --work DIR --program PATH [--module NAME]... [--timeout S]
#                      [--file PATH]... [--tree PATH]... [--arg ARG]...
#
# The program is copied in with the shared libraries ldd lists and the dynamic loader. Modules
# are loaded in the order given (the package has no modules.dep); "hid" before its drivers. The
# guest has devtmpfs, proc and sysfs but no udev daemon; its user database holds root alone and
# /tmp is open to all, for the system programs a test may start (dbus-daemon, setpriv) and the
# ordinary users it runs. Exit status: the program's, or 1 when the guest never reported one
# (boot failure, timeout). Files given with --file are in the
# guest's /data under their own names; a --tree (a folder or a file, e.g. libinput's quirks) is
# at its own path.
set -euo pipefail

cache="" work="" program="" timeout=120
modules=() args=() files=() trees=()
while [ $# -gt 0 ]; do
  case "$1" in
    --cache) cache="$2"; shift 2 ;;
    --work) work="$2"; shift 2 ;;
    --program) program="$2"; shift 2 ;;
    --module) modules+=("$2"); shift 2 ;;
    --timeout) timeout="$2"; shift 2 ;;
    --arg) args+=("$2"); shift 2 ;;
    --file) files+=("$2"); shift 2 ;;
    --tree) trees+=("$2"); shift 2 ;;
    *) echo "qemu-guest-test: unknown option $1" >&2; exit 2 ;;
  esac
done
[ -n "$cache" ] && [ -n "$work" ] && [ -x "$program" ] || {
  echo "qemu-guest-test: --cache, --work and an executable --program are required" >&2; exit 2; }
for tool in qemu-system-x86_64 cpio gzip; do
  command -v "$tool" >/dev/null || { echo "qemu-guest-test: $tool is missing (scripts/setup.sh)" >&2; exit 1; }
done
[ -x /bin/busybox ] || { echo "qemu-guest-test: /bin/busybox is missing (busybox-static)" >&2; exit 1; }

# The kernel, once. Several tests may start at the same time: one lock for the download.
mkdir -p "$cache"
exec 9>"$cache/.lock"
flock 9
if [ ! -d "$cache/kimg/boot" ]; then
  package=$(apt-cache depends linux-image-amd64 | awk '/Depends: linux-image-[0-9]/{print $2; exit}')
  [ -n "$package" ] || { echo "qemu-guest-test: no kernel package in the apt lists" >&2; exit 1; }
  (cd "$cache" && rm -f linux-image-*.deb && apt-get download "$package" >/dev/null 2>&1) || {
    echo "qemu-guest-test: apt-get download $package failed" >&2; exit 1; }
  rm -rf "$cache/kimg.partial"
  dpkg-deb -x "$cache"/linux-image-*.deb "$cache/kimg.partial"
  mv "$cache/kimg.partial" "$cache/kimg"
fi
flock -u 9
kernel=$(ls "$cache"/kimg/boot/vmlinuz-* | head -n 1)

# The initramfs.
root="$work/initramfs"
rm -rf "$root"
mkdir -p "$root"/{bin,dev,proc,sys,run,tmp,lib/modules}
cp /bin/busybox "$root/bin/busybox"
for module in "${modules[@]}"; do
  file=$(find "$cache"/kimg/lib/modules/*/kernel -name "$module.ko*" | head -n 1)
  [ -n "$file" ] || { echo "qemu-guest-test: module $module not in the kernel package" >&2; exit 1; }
  case "$file" in
    *.xz) xz -dc "$file" > "$root/lib/modules/$module.ko" ;;
    *.zst) zstd -qdc "$file" > "$root/lib/modules/$module.ko" ;;
    *) cp "$file" "$root/lib/modules/$module.ko" ;;
  esac
done
cp "$program" "$root/test-program"
mkdir -p "$root/data"
for file in "${files[@]}"; do cp "$file" "$root/data/"; done
for tree in "${trees[@]}"; do
  [ -e "$tree" ] || { echo "qemu-guest-test: $tree is missing (scripts/setup.sh)" >&2; exit 1; }
  mkdir -p "$root$(dirname "$tree")"
  cp -RL "$tree" "$root$tree"
done
# Shared libraries at their own paths, the loader included: the program's and those of the
# programs given as files (the project's own, which the program starts in the guest).
for binary in "$program" "${files[@]}"; do ldd "$binary" 2>/dev/null || true; done |
  grep -o '/[^ )]*' | sort -u | while read -r lib; do
  mkdir -p "$root$(dirname "$lib")"
  cp -L "$lib" "$root$lib"
done
{
  echo '#!/bin/busybox sh'
  echo '/bin/busybox --install -s /bin'
  echo 'mount -t proc proc /proc; mount -t sysfs sys /sys; mount -t devtmpfs dev /dev'
  # dbus-daemon looks its peers up in the user database.
  echo 'mkdir -p /etc; echo root:x:0:0:root:/root:/bin/sh > /etc/passwd; echo root:x:0: > /etc/group'
  echo 'chmod 1777 /tmp'
  for module in "${modules[@]}"; do
    echo "insmod /lib/modules/$module.ko || echo 'insmod $module failed'"
  done
  printf '/test-program'
  for arg in "${args[@]}"; do printf " '%s'" "$arg"; done
  echo
  echo 'echo "GUEST-EXIT $?"'
  echo 'poweroff -f'
} > "$root/init"
chmod +x "$root/init"
(cd "$root" && find . | cpio -o -H newc --quiet | gzip -1) > "$work/initrd.gz"

# The run. The kernel's console is the serial port; the program's output comes with it.
log="$work/guest.log"
status=0
timeout --kill-after=5 "$timeout" qemu-system-x86_64 -accel tcg -m 512 -smp 1 -nographic \
  -no-reboot -kernel "$kernel" -initrd "$work/initrd.gz" \
  -append "console=ttyS0 quiet panic=-1 oops=panic" </dev/null >"$log" 2>&1 || status=$?
cat "$log"
exit_line=$(grep -a -o 'GUEST-EXIT [0-9]*' "$log" | tail -n 1 || true)
if [ -z "$exit_line" ]; then
  echo "qemu-guest-test: the guest reported no exit status (qemu status $status)" >&2
  exit 1
fi
exit "${exit_line#GUEST-EXIT }"
