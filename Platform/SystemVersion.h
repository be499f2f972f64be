#pragma once

#include <compare>

namespace tavrin::platform {

struct OperatingSystemVersion {
  int major = 0;
  int minor = 0;
  int patch = 0;
  friend auto operator<=>(const OperatingSystemVersion&, const OperatingSystemVersion&) = default;
};

// The first system whose settings application is "System Settings".
inline constexpr OperatingSystemVersion kVentura{13, 0, 0};

// The operating system's version.
class SystemVersion {
 public:
  virtual ~SystemVersion() = default;
  virtual OperatingSystemVersion operatingSystemVersion() const = 0;
  bool isOperatingSystemAtLeast(OperatingSystemVersion version) const {
    return operatingSystemVersion() >= version;
  }
};

}  // namespace tavrin::platform
