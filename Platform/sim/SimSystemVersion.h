/*
 * Parses the configured version string into up to three numbers, anew on each call, so a changed
 * configuration shows at once.
 */
#pragma once

#include <charconv>
#include <string_view>

#include "Platform/SystemVersion.h"
#include "Platform/sim/SimMachineConfig.h"

namespace tavrin::sim {

// The `machine` line's `osVersion` ("14.2.0"). Missing parts read 0; reading stops at the first
// part that is not a number.
class SimSystemVersion : public platform::SystemVersion {
 public:
  explicit SimSystemVersion(const SimMachineConfig& config) : config_(config) {}

  platform::OperatingSystemVersion operatingSystemVersion() const override {
    return parse(config_.osVersion);
  }

  static platform::OperatingSystemVersion parse(std::string_view text) {
    platform::OperatingSystemVersion version;
    int* parts[] = {&version.major, &version.minor, &version.patch};
    const char* at = text.data();
    const char* end = text.data() + text.size();
    for (int* part : parts) {
      const auto [next, error] = std::from_chars(at, end, *part);
      // Covers an empty part too: "14." gives 14, then finds no digits and sets the minor number
      // to 0.
      if (error != std::errc()) {
        *part = 0;
        break;
      }
      // The end is tested first because a string view need not have a readable character there.
      // "14.2" stops here after two parts.
      if (next == end || *next != '.') break;
      at = next + 1;
    }
    return version;
  }

 private:
  const SimMachineConfig& config_;
};

}  // namespace tavrin::sim
