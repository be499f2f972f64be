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
  // The text for `key` in the bundle's string table `table`; the key itself when the table has
  // none (a bundle without string tables gives every key back).
  virtual std::string localizedString(std::string_view key, std::string_view /*table*/) const {
    return std::string(key);
  }
};

}  // namespace tavrin::platform
