#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace tavrin::platform {

// A byte-string property value (the registry's data kind), as opposed to a text value.
struct RegistryData {
  std::string bytes;
  friend bool operator==(const RegistryData&, const RegistryData&) = default;
};

// A property value of the device registry, in the kinds callers tell apart.
using RegistryValue = std::variant<RegistryData, std::string, bool, std::int64_t>;

// An entry of the device registry (a service), by its registry-wide id.
using RegistryEntryId = std::uint64_t;

// The operating system's registry of hardware services. Service references stay inside the
// port: each call looks up, reads and releases.
class DeviceRegistry {
 public:
  virtual ~DeviceRegistry() = default;
  // A property of the first service matching the service class ("IOPlatformExpertDevice");
  // none when no service matches or the service has no such property.
  virtual std::optional<RegistryValue> matchingServiceProperty(std::string_view serviceClass,
                                                               std::string_view key) = 0;
  // The property on the entry or, with `recursive`, on the first entry below it in the plane
  // ("IOService") that has it; none when no entry has it.
  virtual std::optional<RegistryValue> IORegistryEntrySearchCFProperty(RegistryEntryId entry,
                                                                       std::string_view plane,
                                                                       std::string_view key,
                                                                       bool recursive) = 0;
};

}  // namespace tavrin::platform
