#pragma once

#include <string_view>

namespace tavrin::linux_os {

// How the project's own virtual devices (uinput clones of grabbed devices, the virtual pointer
// that posts clicks) are told apart from hardware, so that discovery never picks them up. Every
// virtual device the project creates sets its physical path (UI_SET_PHYS) to start with
// `kVirtualDevicePhysPrefix`; devices whose name must differ from the original may also end it
// with `kVirtualDeviceNameSuffix`. Either marker alone makes a device ours. Clones keep the
// original name and ids so that the desktop's quirks still match them; the phys marker does not
// disturb that.
inline constexpr std::string_view kVirtualDevicePhysPrefix = "tavrin-virtual/";
inline constexpr std::string_view kVirtualDeviceNameSuffix = " (Tavrin virtual)";

constexpr bool isProjectVirtualDevice(std::string_view name, std::string_view phys) {
  return phys.starts_with(kVirtualDevicePhysPrefix) || name.ends_with(kVirtualDeviceNameSuffix);
}

}  // namespace tavrin::linux_os
