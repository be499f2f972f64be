/*
 * Keeps simulated device data in two stores: properties found by service class and key, and
 * entries found by id and linked to children. One mutex guards both; the public methods take it,
 * and the recursive search runs under its caller's lock. Results are returned by value, so none
 * refers into a map once the lock is released.
 */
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
    // Removing a property that is not set does nothing.
    properties_.erase(entry);
  }
}

std::optional<platform::RegistryValue> SimDeviceRegistry::IORegistryEntrySearchCFProperty(
    platform::RegistryEntryId entry, std::string_view plane, std::string_view key, bool recursive) {
  if (plane != "IOService") return std::nullopt;
  std::lock_guard lock(mutex_);
  return searchLocked(entry, key, recursive);
}

std::optional<platform::RegistryValue> SimDeviceRegistry::searchLocked(
    platform::RegistryEntryId entry, std::string_view key, bool recursive) const {
  const auto found = entries_.find(entry);
  if (found == entries_.end()) return std::nullopt;
  if (const auto value = found->second.properties.find(key);
      value != found->second.properties.end()) {
    return value->second;
  }
  if (!recursive) return std::nullopt;
  // Children are tried in the order they were added, each with its whole subtree, so a match below
  // the first child wins over one on the second child itself. The recursion stays in this method
  // because the mutex cannot be locked twice by one thread.
  for (const platform::RegistryEntryId child : found->second.children) {
    if (auto value = searchLocked(child, key, true)) return value;
  }
  return std::nullopt;
}

platform::RegistryEntryId SimDeviceRegistry::addEntry(
    std::optional<platform::RegistryEntryId> parent, Properties properties) {
  std::lock_guard lock(mutex_);
  const platform::RegistryEntryId id = nextEntry_++;
  entries_[id].properties = std::move(properties);
  if (parent) {
    // An unknown parent is ignored: the new entry still exists, but only a search that starts at
    // its own id finds it.
    if (const auto found = entries_.find(*parent); found != entries_.end()) {
      found->second.children.push_back(id);
    }
  }
  return id;
}

}  // namespace tavrin::sim
