#pragma once

namespace tavrin::platform {

// The software-update framework's standard updater, as far as the application drives it.
class SoftwareUpdate {
 public:
  virtual ~SoftwareUpdate() = default;
  virtual bool automaticallyChecksForUpdates() const = 0;
  virtual void setAutomaticallyChecksForUpdates(bool enabled) = 0;
};

}  // namespace tavrin::platform
