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
  // Whether the mouse's centre click may use the wide centre zone: from 12.0 on, where the
  // system's own mouse handling leaves it to the application. A platform that computes the zone
  // itself, whatever its version numbers, says so.
  virtual bool offersWideCenterZone() const { return isOperatingSystemAtLeast({12, 0, 0}); }
};

}  // namespace tavrin::platform
