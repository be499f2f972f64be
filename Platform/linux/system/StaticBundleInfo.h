#pragma once

#include <map>
#include <optional>
#include <string>

#include "Platform/BundleInfo.h"

namespace tavrin::linux_os {

// A bundle whose information dictionary, identifier and path are fixed when the program builds
// it (from values compiled in or found beside the executable). Immutable; any thread.
class StaticBundleInfo : public platform::BundleInfo {
 public:
  using InfoDictionary = std::map<std::string, std::string, std::less<>>;

  StaticBundleInfo(InfoDictionary info, std::optional<std::string> identifier,
                   std::string bundlePath)
      : info_(std::move(info)), identifier_(std::move(identifier)), path_(std::move(bundlePath)) {}

  std::optional<std::string> infoValue(std::string_view key) const override;
  std::optional<std::string> bundleIdentifier() const override { return identifier_; }
  std::string bundlePath() const override { return path_; }

 private:
  InfoDictionary info_;
  std::optional<std::string> identifier_;
  std::string path_;
};

}  // namespace tavrin::linux_os
