#include "Platform/HIDDeviceProperties.h"

namespace tavrin::platform {

std::optional<RegistryValue> HIDDeviceProperties::property(std::string_view key) const {
  const auto integer = [](const std::optional<std::int64_t>& value) {
    return value ? std::optional<RegistryValue>(*value) : std::nullopt;
  };
  if (key == "LocationID") return integer(locationId);
  if (key == "VendorID") return integer(vendorId);
  if (key == "ProductID") return integer(productId);
  if (key == "Product") return product ? std::optional<RegistryValue>(*product) : std::nullopt;
  if (key == "DeviceUsagePage") return RegistryValue(std::int64_t{1});
  if (key == "DeviceUsage") return RegistryValue(std::int64_t{2});
  return std::nullopt;
}

}  // namespace tavrin::platform
