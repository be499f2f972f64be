#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "Platform/DeviceRegistry.h"

namespace tavrin::linux_os {

// The device registry on Linux: one entry per discovered touch device, made by the HID system,
// carrying "ForceSupported"; and the machine's model as the firmware names it (DMI's
// product_name, read from `dmiDirectory`), for "IOPlatformExpertDevice" "model". Any thread.
class LinuxDeviceRegistry : public platform::DeviceRegistry {
 public:
  explicit LinuxDeviceRegistry(std::string dmiDirectory = "/sys/class/dmi/id")
      : dmiDirectory_(std::move(dmiDirectory)) {}

  std::optional<platform::RegistryValue> matchingServiceProperty(std::string_view serviceClass,
                                                                 std::string_view key) override;
  std::optional<platform::RegistryValue> IORegistryEntrySearchCFProperty(
      platform::RegistryEntryId entry, std::string_view plane, std::string_view key,
      bool recursive) override;

  // A new entry for a device; its id.
  platform::RegistryEntryId addDeviceEntry(bool forceSupported);

 private:
  std::string dmiDirectory_;
  std::mutex mutex_;  // guards the two below
  std::map<platform::RegistryEntryId, bool> forceSupported_;
  platform::RegistryEntryId nextEntry_ = 0x100000001;
};

}  // namespace tavrin::linux_os
