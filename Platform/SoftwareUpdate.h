#pragma once

namespace tavrin::platform {

// The software-update framework's standard updater, as far as the application drives it.
class SoftwareUpdate {
 public:
  virtual ~SoftwareUpdate() = default;
  virtual bool automaticallyChecksForUpdates() const = 0;
  virtual void setAutomaticallyChecksForUpdates(bool enabled) = 0;
  // Looks for a newer version now; the framework shows its own dialogs.
  virtual void checkForUpdates() = 0;
};

}  // namespace tavrin::platform
