/*
 * Builds the fixed texts that stand in for an update check; nothing is looked up, and the
 * installed version is inserted as given.
 */
#include "Platform/linux/system/PackageManagedSoftwareUpdate.h"

namespace tavrin::linux_os {

std::string PackageManagedSoftwareUpdate::checkForUpdatesText() const {
  return "Tavrin " + installedVersion_ +
         " is installed. Updates come through your distribution's package manager.";
}

std::string PackageManagedSoftwareUpdate::automaticCheckUnavailableText() {
  return "Your package manager keeps Tavrin up to date.";
}

}  // namespace tavrin::linux_os
