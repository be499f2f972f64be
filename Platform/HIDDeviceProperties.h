#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/DeviceRegistry.h"

namespace tavrin::platform {

// The properties a HID device answers `IOHIDDeviceGetProperty` with: "LocationID", "VendorID",
// "ProductID", "Product", each none where the device lacks it, and the generic-desktop mouse
// usage ("DeviceUsagePage" 1, "DeviceUsage" 2) that every device reported here has.
struct HIDDeviceProperties {
  std::optional<std::int64_t> locationId{};
  std::optional<std::int64_t> vendorId{};
  std::optional<std::int64_t> productId{};
  std::optional<std::string> product{};

  std::optional<RegistryValue> property(std::string_view key) const;
};

}  // namespace tavrin::platform
