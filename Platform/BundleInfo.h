#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavrin::platform {

// The running program's bundle: its information dictionary and identity.
class BundleInfo {
 public:
  virtual ~BundleInfo() = default;
  // A text entry of the information dictionary ("CFBundleVersion", "CFBundleShortVersionString",
  // "NSHumanReadableCopyright"); none when missing.
  virtual std::optional<std::string> infoValue(std::string_view key) const = 0;
  virtual std::optional<std::string> bundleIdentifier() const = 0;
  virtual std::string bundlePath() const = 0;
};

}  // namespace tavrin::platform
