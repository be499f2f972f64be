#pragma once

namespace tavrin::platform {

// The software-update framework's standard updater, as far as the application drives it.
class SoftwareUpdate {
 public:
  // The settings key under which the framework keeps its automatic-check switch.
  static constexpr const char* kAutomaticChecksKey = "SUEnableAutomaticChecks";

  virtual ~SoftwareUpdate() = default;
  // Whether automatic checks exist here at all; where they do not, the switch stays off and
  // setting it changes nothing.
  virtual bool offersAutomaticChecks() const = 0;
  virtual bool automaticallyChecksForUpdates() const = 0;
  virtual void setAutomaticallyChecksForUpdates(bool enabled) = 0;
  // Looks for a newer version now; the framework shows its own dialogs.
  virtual void checkForUpdates() = 0;
};

}  // namespace tavrin::platform
