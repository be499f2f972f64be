#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Platform/DeviceRegistry.h"
#include "Platform/sim/SimMachineConfig.h"

namespace tavrin::sim {

// The device registry of the simulated machine: the platform expert carries the machine's
// model (the trace's `machine.model`) as a byte string; tests may set or remove properties.
// Besides the services found by class, it holds a tree of entries by id in the service plane:
// the simulated HID devices' services and the entries below them.
class SimDeviceRegistry : public platform::DeviceRegistry {
 public:
  explicit SimDeviceRegistry(const SimMachineConfig& config);

  std::optional<platform::RegistryValue> matchingServiceProperty(std::string_view serviceClass,
                                                                 std::string_view key) override;
  std::optional<platform::RegistryValue> IORegistryEntrySearchCFProperty(
      platform::RegistryEntryId entry, std::string_view plane, std::string_view key,
      bool recursive) override;

  // Sets (or, with none, removes) a property of the service of that class.
  void setServiceProperty(std::string serviceClass, std::string key,
                          std::optional<platform::RegistryValue> value);

  using Properties = std::map<std::string, platform::RegistryValue, std::less<>>;
  // A new entry in the service plane, below `parent` when given; returns its id (never 0).
  platform::RegistryEntryId addEntry(std::optional<platform::RegistryEntryId> parent,
                                     Properties properties);

 private:
  struct Entry {
    Properties properties;
    std::vector<platform::RegistryEntryId> children;
  };
  // Under mutex_: depth first, the entry before the entries below it.
  std::optional<platform::RegistryValue> searchLocked(platform::RegistryEntryId entry,
                                                      std::string_view key, bool recursive) const;

  std::mutex mutex_;  // guards properties_, entries_ and nextEntry_
  std::map<platform::RegistryEntryId, Entry> entries_;
  platform::RegistryEntryId nextEntry_ = 0x100000100;
  std::map<std::pair<std::string, std::string>, platform::RegistryValue, std::less<>> properties_;
};

}  // namespace tavrin::sim
