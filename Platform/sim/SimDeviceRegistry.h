#pragma once

#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "Platform/DeviceRegistry.h"
#include "Platform/sim/SimMachineConfig.h"

namespace tavrin::sim {

// The device registry of the simulated machine: the platform expert carries the machine's
// model (the trace's `machine.model`) as a byte string; tests may set or remove properties.
class SimDeviceRegistry : public platform::DeviceRegistry {
 public:
  explicit SimDeviceRegistry(const SimMachineConfig& config);

  std::optional<platform::RegistryValue> matchingServiceProperty(std::string_view serviceClass,
                                                                 std::string_view key) override;

  // Sets (or, with none, removes) a property of the service of that class.
  void setServiceProperty(std::string serviceClass, std::string key,
                          std::optional<platform::RegistryValue> value);

 private:
  std::mutex mutex_;  // guards properties_
  std::map<std::pair<std::string, std::string>, platform::RegistryValue, std::less<>> properties_;
};

}  // namespace tavrin::sim
