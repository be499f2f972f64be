#pragma once

#include <linux/input.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <cstdint>
#include <limits>
#include <string>

namespace tavrin::linux_os {

// One absolute axis as the kernel describes it (struct input_absinfo); `value` is the current
// value (of the current slot, for the multitouch axes).
struct EvdevAxis {
  bool present = false;
  std::int32_t value = 0;
  std::int32_t minimum = 0;
  std::int32_t maximum = 0;
  std::int32_t resolution = 0;  // units per millimetre (pressure: per gram); 0 when unknown

  // In 64 bits: a device may describe an axis over the whole 32-bit range.
  std::int64_t range() const { return static_cast<std::int64_t>(maximum) - minimum; }
};

// What an evdev device says about itself: identity, capabilities and axis ranges. Made from an
// open device or from the header of a recording; a plain value.
struct EvdevDeviceInfo {
  std::string name;
  std::string phys;
  std::string uniq;
  std::uint16_t bustype = 0;
  std::uint16_t vendor = 0;
  std::uint16_t product = 0;
  std::uint16_t version = 0;
  std::bitset<INPUT_PROP_CNT> properties;
  std::bitset<EV_CNT> types;
  std::bitset<KEY_CNT> keys;
  std::bitset<REL_CNT> relative;
  std::array<EvdevAxis, ABS_CNT> axes{};

  bool hasProperty(unsigned property) const {
    return property < properties.size() && properties.test(property);
  }
  bool hasKey(unsigned code) const { return code < keys.size() && keys.test(code); }
  bool hasRelative(unsigned code) const { return code < relative.size() && relative.test(code); }
  bool hasAxis(unsigned code) const { return code < axes.size() && axes[code].present; }
  const EvdevAxis& axis(unsigned code) const { return axes[code]; }
  // Protocol-B slots; 0 for a device without them.
  int slotCount() const {
    if (!hasAxis(ABS_MT_SLOT)) return 0;
    return static_cast<int>(std::clamp<std::int64_t>(axes[ABS_MT_SLOT].range() + 1, 0,
                                                     std::numeric_limits<int>::max()));
  }
};

}  // namespace tavrin::linux_os
