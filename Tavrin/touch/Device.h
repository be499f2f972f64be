#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "Tavrin/touch/DeviceType.h"

namespace tavrin {

// One known touch device.
struct Device {
  std::uint64_t deviceId = 0;    // multitouch device id
  std::uint64_t locationId = 0;  // HID location id
  DeviceType type = DeviceType::unknown;

  friend bool operator==(const Device&, const Device&) = default;
};

// The location id of the built-in trackpad on machines that have one.
inline constexpr std::uint64_t kBuiltInTrackpadLocationId = 0x01000000;

// Multitouch device ids carry the HID location id in their low 56 bits and a kind code in the
// top byte: 0x02 for the built-in trackpad at location 0x01000000, 0x03 for any other internal
// trackpad, 0x04 for everything else.
std::uint64_t multitouchIdForLocation(std::uint64_t locationId, DeviceType type);

constexpr std::uint64_t locationIdForMultitouchId(std::uint64_t deviceId) {
  return deviceId & 0x00FFFFFFFFFFFFFF;
}

}  // namespace tavrin

template <>
struct std::hash<tavrin::Device> {
  std::size_t operator()(const tavrin::Device& device) const {
    std::size_t h = std::hash<std::uint64_t>{}(device.deviceId);
    h = h * 31 + std::hash<std::uint64_t>{}(device.locationId);
    return h * 31 + static_cast<std::size_t>(device.type);
  }
};
