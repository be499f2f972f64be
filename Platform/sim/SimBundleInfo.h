/*
 * Answers bundle queries from the simulated machine's configuration and takes localized strings
 * from the simulated interface resources. Both are held by reference and must outlive this object.
 */
#pragma once

#include "Platform/BundleInfo.h"
#include "Platform/sim/SimInterfaceResources.h"
#include "Platform/sim/SimMachineConfig.h"

namespace tavrin::sim {

class SimBundleInfo : public platform::BundleInfo {
 public:
  SimBundleInfo(const SimMachineConfig& config, SimInterfaceResources& resources)
      : config_(config), resources_(resources) {}
  std::optional<std::string> infoValue(std::string_view key) const override {
    if (key == "CFBundleVersion") return config_.bundleVersion;
    if (key == "CFBundleShortVersionString") return config_.shortVersion;
    if (key == "NSHumanReadableCopyright") return config_.copyright;
    return std::nullopt;
  }
  std::optional<std::string> bundleIdentifier() const override { return config_.bundleIdentifier; }
  std::string localizedString(std::string_view key, std::string_view table) const override {
    // A string that is not found comes back as its key, never as an empty result.
    return resources_.localizedString(key, table).value_or(std::string(key));
  }
  std::string bundlePath() const override {
    // The slash is added only with a subpath: "/A" and "B" give "/A/B", while "/A" alone stays
    // "/A".
    if (config_.ownBundleSubpath.empty()) return config_.bundlePath;
    return config_.bundlePath + "/" + config_.ownBundleSubpath;
  }

 private:
  const SimMachineConfig& config_;
  SimInterfaceResources& resources_;
};

}  // namespace tavrin::sim
