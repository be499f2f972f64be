#include "Platform/sim/SimDeviceRegistry.h"

namespace tavrin::sim {

SimDeviceRegistry::SimDeviceRegistry(const SimMachineConfig& config) {
  properties_[{"IOPlatformExpertDevice", "model"}] = platform::RegistryData{config.model};
}

std::optional<platform::RegistryValue> SimDeviceRegistry::matchingServiceProperty(
    std::string_view serviceClass, std::string_view key) {
  std::lock_guard lock(mutex_);
  auto found = properties_.find(std::pair<std::string, std::string>(serviceClass, key));
  if (found == properties_.end()) return std::nullopt;
  return found->second;
}

void SimDeviceRegistry::setServiceProperty(std::string serviceClass, std::string key,
                                           std::optional<platform::RegistryValue> value) {
  std::lock_guard lock(mutex_);
  auto entry = std::make_pair(std::move(serviceClass), std::move(key));
  if (value) {
    properties_[std::move(entry)] = std::move(*value);
  } else {
    properties_.erase(entry);
  }
}

}  // namespace tavrin::sim
