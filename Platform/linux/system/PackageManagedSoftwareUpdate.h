#pragma once

#include <functional>
#include <string>

#include "Platform/SoftwareUpdate.h"

namespace tavrin::linux_os {

// On Linux the package manager installs Tavrin's updates, so there is nothing to check on a
// schedule: the automatic-check switch stays off and setting it changes nothing. Any thread.
class PackageManagedSoftwareUpdate : public platform::SoftwareUpdate {
 public:
  // `tell` shows the user what "check for updates" means here (none: nothing is shown).
  explicit PackageManagedSoftwareUpdate(std::string installedVersion,
                                        std::function<void(const std::string&)> tell = {})
      : installedVersion_(std::move(installedVersion)), tell_(std::move(tell)) {}

  bool offersAutomaticChecks() const override { return false; }
  bool automaticallyChecksForUpdates() const override { return false; }
  void setAutomaticallyChecksForUpdates(bool) override {}
  // The package manager looks for newer versions, so there is nothing to start here: the user is
  // told so with `checkForUpdatesText` through `tell`.
  void checkForUpdates() override {
    if (tell_) tell_(checkForUpdatesText());
  }

  // What "check for updates" tells the user, with the installed version.
  std::string checkForUpdatesText() const;
  // Why the automatic-check switch cannot be turned on, for its tooltip.
  static std::string automaticCheckUnavailableText();

 private:
  std::string installedVersion_;
  std::function<void(const std::string&)> tell_;
};

}  // namespace tavrin::linux_os
