#include "Platform/HIDDeviceTable.h"

#include <utility>

namespace tavrin::platform {

HIDDeviceRef HIDDeviceTable::add(HIDDeviceProperties properties, RegistryEntryId service) {
  std::lock_guard lock(mutex_);
  return handleOf(entries_.emplace_back(Entry{std::move(properties), service, true}));
}

const HIDDeviceTable::Entry* HIDDeviceTable::find(HIDDeviceRef device) const {
  for (const Entry& entry : entries_) {
    if (handleOf(entry) == device) return &entry;
  }
  return nullptr;
}

std::optional<RegistryValue> HIDDeviceTable::property(HIDDeviceRef device,
                                                      std::string_view key) const {
  std::lock_guard lock(mutex_);
  const Entry* entry = find(device);
  if (entry == nullptr) return std::nullopt;
  return entry->properties.property(key);
}

std::optional<RegistryEntryId> HIDDeviceTable::service(HIDDeviceRef device) const {
  std::lock_guard lock(mutex_);
  const Entry* entry = find(device);
  if (entry == nullptr) return std::nullopt;
  return entry->service;
}

std::vector<HIDDeviceRef> HIDDeviceTable::present() const {
  std::lock_guard lock(mutex_);
  std::vector<HIDDeviceRef> devices;
  for (const Entry& entry : entries_) {
    if (entry.present) devices.push_back(handleOf(entry));
  }
  return devices;
}

std::optional<HIDDeviceRef> HIDDeviceTable::leave(std::int64_t locationId) {
  std::lock_guard lock(mutex_);
  for (Entry& entry : entries_) {
    if (entry.present && entry.properties.locationId == locationId) {
      entry.present = false;
      return handleOf(entry);
    }
  }
  return std::nullopt;
}

}  // namespace tavrin::platform
