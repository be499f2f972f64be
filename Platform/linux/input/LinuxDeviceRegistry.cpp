/*
 * Answers two property lookups, the model from a text file and a per-device flag from a locked
 * map, and gives no value for any other query.
 */
#include "Platform/linux/input/LinuxDeviceRegistry.h"

#include <fstream>

namespace tavrin::linux_os {

std::optional<platform::RegistryValue> LinuxDeviceRegistry::matchingServiceProperty(
    std::string_view serviceClass, std::string_view key) {
  if (serviceClass != "IOPlatformExpertDevice" || key != "model") return std::nullopt;
  // Read anew on each call, first line only; a missing file or empty line gives no value.
  std::ifstream file(dmiDirectory_ + "/product_name");
  std::string model;
  if (!file || !std::getline(file, model) || model.empty()) return std::nullopt;
  return platform::RegistryValue(platform::RegistryData{model});
}

std::optional<platform::RegistryValue> LinuxDeviceRegistry::IORegistryEntrySearchCFProperty(
    platform::RegistryEntryId entry, std::string_view plane, std::string_view key, bool) {
  if (plane != "IOService" || key != "ForceSupported") return std::nullopt;
  std::lock_guard lock(mutex_);
  const auto found = forceSupported_.find(entry);
  // An unknown id gives no value, distinct from a stored false.
  if (found == forceSupported_.end()) return std::nullopt;
  return platform::RegistryValue(found->second);
}

platform::RegistryEntryId LinuxDeviceRegistry::addDeviceEntry(bool forceSupported) {
  std::lock_guard lock(mutex_);
  // Ids only count up: 0x100000001, then 0x100000002.
  const platform::RegistryEntryId entry = nextEntry_++;
  forceSupported_[entry] = forceSupported;
  return entry;
}

}  // namespace tavrin::linux_os
