#pragma once

#include <optional>
#include <string>

namespace tavrin::sim {

// What the trace's `machine` line describes.
struct SimMachineConfig {
  // Where the program's interface resources are; none: the source tree the machine was built from.
  std::optional<std::string> resourceDirectory;
  std::string model = "MacBookPro18,3";
  std::string osVersion = "14.2.0";
  std::optional<std::string> bundleVersion = "57";
  std::optional<std::string> shortVersion = "2.1";
  std::optional<std::string> copyright;
  std::string bundlePath = "/Applications/Tavrin.app";
  std::string bundleIdentifier = "com.brackwell.Tavrin";
  // The running deliverable's own bundle inside `bundlePath`, relative to it; empty for the
  // application itself ("Contents/Library/LoginItems/TavrinLauncher.app" for the launcher).
  std::string ownBundleSubpath;
  int pid = 4242;
  std::optional<std::string> supportDir = "/home/user/Library/Application Support";
  std::string timeZone = "UTC";
  double settleSeconds = 10.0;
  // The software-update service's automatic-check switch at start.
  bool automaticUpdateChecks = false;
};

}  // namespace tavrin::sim
