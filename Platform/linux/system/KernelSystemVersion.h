#pragma once

#include <string_view>

#include "Platform/SystemVersion.h"

namespace tavrin::linux_os {

// The operating system's version on Linux: the running kernel's release (uname), its leading
// "major.minor.patch" numbers ("6.1.0-13-amd64" gives 6.1.0). Read once; any thread.
class KernelSystemVersion : public platform::SystemVersion {
 public:
  KernelSystemVersion();
  explicit KernelSystemVersion(std::string_view release) : version_(parse(release)) {}

  platform::OperatingSystemVersion operatingSystemVersion() const override { return version_; }
  // The centre zone is the engine's own: no system mouse handling stands in the way.
  bool offersWideCenterZone() const override { return true; }

  // The leading numbers of a release text; missing ones are 0.
  static platform::OperatingSystemVersion parse(std::string_view release);

 private:
  platform::OperatingSystemVersion version_;
};

}  // namespace tavrin::linux_os
