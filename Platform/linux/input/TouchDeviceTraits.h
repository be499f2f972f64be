#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/linux/input/EvdevDeviceInfo.h"

namespace tavrin::linux_os {

// Not in bookworm's kernel headers (Linux 6.18 added it): a pad that clicks by pressure.
inline constexpr unsigned kInputPropPressurePad = 0x07;

// The family id the multitouch framework reports for a trackpad (a mouse is 112).
inline constexpr std::int32_t kFamilyTrackpad = 128;

enum class TouchDeviceKind {
  none,             // not a touch device the engine reads (keyboard, touchscreen, tablet, ...)
  touchpad,         // multitouch slots on a pointer or a clickpad
  multitouchMouse,  // multitouch slots on a device that moves the pointer relatively
};

// What discovery decides about an evdev node, from its capabilities alone (udev's ID_INPUT_*
// tags may be missing, as in a container or an initramfs without udev).
struct TouchDeviceTraits {
  TouchDeviceKind kind = TouchDeviceKind::none;
  bool builtIn = false;
  bool forceSupported = false;
  std::uint32_t locationId = 0;
};

// Touchpads: multitouch positions (protocol-B slots with tracking ids, or protocol A without
// slots), no direct-touch (screen) property and no pen, and INPUT_PROP_POINTER,
// INPUT_PROP_BUTTONPAD or BTN_TOOL_FINGER. Multi-touch mice: the same on a device with relative
// X and Y.
TouchDeviceKind classify(const EvdevDeviceInfo& info);
// Why `classify` says none ("it reports no multitouch positions (...)"); empty for a touch device.
std::string whyNotTouchDevice(const EvdevDeviceInfo& info);

// A pressure pad (kInputPropPressurePad), a per-contact pressure axis with a resolution (units
// per gram), or a trackpad known to sense force (Apple's Magic Trackpad 2 and the built-in force
// trackpads).
bool supportsForce(const EvdevDeviceInfo& info);

// udev's ID_INPUT_TOUCHPAD_INTEGRATION ("internal" or "external") when present, else the bus:
// i8042, I2C, SMBus/RMI, SPI and host buses are built in; USB and Bluetooth are not. A mouse is
// never built in.
bool isBuiltIn(const EvdevDeviceInfo& info, std::optional<std::string_view> integration);

// A 32-bit location id that stays the same when the same device comes back and differs between
// two identical devices: a hash of the ids and the first of the device's unique id (uniq: a
// Bluetooth address, a serial), its physical path (phys: the port) or its sysfs path without the
// numbers the kernel hands out afresh on every connection (`sysfsPath`). Never 0, never the
// built-in trackpad's 0x01000000.
std::uint32_t locationIdFor(const EvdevDeviceInfo& info, std::string_view sysfsPath);

TouchDeviceTraits traitsOf(const EvdevDeviceInfo& info, std::string_view sysfsPath,
                           std::optional<std::string_view> integration);

// The multitouch device id of a device: the location id in the low bits and a kind code on top
// (0x02 for the built-in trackpad at 0x01000000, 0x03 for other built-in trackpads, 0x04 for
// the rest), as the engine derives it from a HID location.
std::uint64_t multitouchIdFor(const TouchDeviceTraits& traits);

}  // namespace tavrin::linux_os
