#!/usr/bin/env bash
# Installs the Debian packages the build needs, only when some are missing.
set -euo pipefail
packages=(
  build-essential cmake ninja-build clang-14 clang-format python3
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libicu-dev nlohmann-json3-dev uuid-dev libpugixml-dev
  libsystemd-dev libxcb1-dev libxcb-randr0-dev libxcb-xfixes0-dev libwayland-dev libwayland-bin wayland-protocols sway
  gnome-shell kwin-wayland
  xvfb dbus-daemon dbus-bin util-linux systemd
  libevdev-dev libudev-dev qemu-system-x86 busybox-static cpio libinput-bin libinput10 libinput-dev
  qt6-base-dev libqt6opengl6-dev qt6-tools-dev qt6-svg-dev qt6-l10n-tools qt6-qpa-plugins fonts-dejavu-core
  x11-utils icewm xdotool dpkg-dev file debootstrap desktop-file-utils time lintian devscripts
  libglib2.0-bin haskell-gtk-sni-tray-utils
)
missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
  echo "setup: missing packages: ${missing[*]} (run as root to install them)" >&2
  exit 1
fi
echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get -o DPkg::Lock::Timeout=900 update -qq
apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
