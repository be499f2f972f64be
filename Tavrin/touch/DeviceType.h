#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tavrin {

// The kind of a touch device. Ordinals are stable (0-7).
enum class DeviceType {
  magicTrackpad = 0,      // external trackpad without force sensing
  magicTrackpad2 = 1,     // external trackpad with force sensing
  internalTrackpad = 2,   // built-in trackpad without force sensing
  internalTrackpad2 = 3,  // built-in trackpad with force sensing
  magicMouse = 4,         // multi-touch mouse, first model
  magicMouse2 = 5,        // multi-touch mouse, second model
  unknown = 6,            // unrecognised, no force sensing: recorded, nothing else
  unknownWithForce = 7,   // unrecognised with force sensing: treated as a trackpad
};

const char* toString(DeviceType type);

// The groups. Trackpad kinds: the trackpad registrar, resting-thumb detection, the trackpad
// flag. Internal trackpad kinds: palm and top-thumb rejection too. Mouse kinds: the mouse
// registrar and edge insets. Force kinds: the force-trackpad flag.
bool isTrackpad(DeviceType type);
bool isInternalTrackpad(DeviceType type);
bool isMouse(DeviceType type);
bool isForce(DeviceType type);

// No kind belongs to no group.
inline bool isTrackpad(std::optional<DeviceType> type) {
  return type && isTrackpad(*type);
}
inline bool isInternalTrackpad(std::optional<DeviceType> type) {
  return type && isInternalTrackpad(*type);
}
inline bool isMouse(std::optional<DeviceType> type) {
  return type && isMouse(*type);
}
inline bool isForce(std::optional<DeviceType> type) {
  return type && isForce(*type);
}

// A device of the multitouch framework's list, by what the framework reports about it. Never
// yields magicMouse2, unknown or unknownWithForce.
DeviceType deviceTypeFromMultitouchDevice(std::int32_t familyId, bool isBuiltIn,
                                          bool supportsForce);

// A HID device by its vendor and product ids; none for ids the table does not know.
std::optional<DeviceType> deviceTypeFromHidIds(std::int64_t vendorId, std::int64_t productId);

// A HID device the id table does not know, by its "Product" property (empty when it has none)
// and the "ForceSupported" value found for it in the device registry (false when missing).
DeviceType deviceTypeFromHidProduct(std::string_view productName, bool forceSupported);

}  // namespace tavrin
