#pragma once

#include <string>

#include "Platform/SoftwareUpdate.h"

namespace tavrin::linux_os {

// On Linux the package manager installs Tavrin's updates, so there is nothing to check on a
// schedule: the automatic-check switch stays off and setting it changes nothing. Any thread.
class PackageManagedSoftwareUpdate : public platform::SoftwareUpdate {
 public:
  explicit PackageManagedSoftwareUpdate(std::string installedVersion)
      : installedVersion_(std::move(installedVersion)) {}

  bool automaticallyChecksForUpdates() const override { return false; }
  void setAutomaticallyChecksForUpdates(bool) override {}

  // What "check for updates" tells the user, with the installed version.
  std::string checkForUpdatesText() const;
  // Why the automatic-check switch cannot be turned on, for its tooltip.
  static std::string automaticCheckUnavailableText();

 private:
  std::string installedVersion_;
};

}  // namespace tavrin::linux_os
