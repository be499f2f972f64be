#pragma once

#include <deque>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "Platform/DeviceRegistry.h"
#include "Platform/HIDDeviceProperties.h"
#include "Platform/HIDManager.h"

namespace tavrin::platform {

// Every device a HID system has seen, each with its properties and its service in the device
// registry, kept for the system's lifetime: a handle is the address of its entry, so a removal
// callback can still read the gone device. Any thread; calls do not nest.
class HIDDeviceTable {
 public:
  HIDDeviceRef add(HIDDeviceProperties properties, RegistryEntryId service);
  // None for a handle the table never gave.
  std::optional<RegistryValue> property(HIDDeviceRef device, std::string_view key) const;
  std::optional<RegistryEntryId> service(HIDDeviceRef device) const;

  // For systems that keep presence here: the devices not yet gone, oldest first, and the first
  // present one with this location marked gone (none when there is none).
  std::vector<HIDDeviceRef> present() const;
  std::optional<HIDDeviceRef> leave(std::int64_t locationId);

 private:
  struct Entry {
    HIDDeviceProperties properties;
    RegistryEntryId service = 0;
    bool present = true;
  };
  static HIDDeviceRef handleOf(const Entry& entry) {
    return reinterpret_cast<HIDDeviceRef>(const_cast<Entry*>(&entry));
  }
  const Entry* find(HIDDeviceRef device) const;

  mutable std::mutex mutex_;   // guards entries_
  std::deque<Entry> entries_;  // stable addresses
};

}  // namespace tavrin::platform
