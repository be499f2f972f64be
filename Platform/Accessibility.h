#pragma once

#include <functional>
#include <optional>
#include <string>

namespace tavrin::platform {

// The operating system's accessibility trust for this process.
class Accessibility {
 public:
  virtual ~Accessibility() = default;
  // Asks only; never shows the system's own prompt.
  virtual bool AXIsProcessTrusted() const = 0;
  // What the user does on this system to grant the trust, where no settings pane grants it: the
  // permission window shows this text instead of the way to the pane. None: the pane grants it.
  virtual std::optional<std::string> grantInstructions() const = 0;
  // The one command that grants it on this installation, for the user to copy; none where there
  // is nothing to run.
  virtual std::optional<std::string> grantCommand() const { return std::nullopt; }
  // Calls `changed`, on a thread of the platform's, whenever the trust may have changed, until
  // `stopWatchingTrust`; a second call replaces the first. False: this system cannot tell, the
  // caller asks again by itself.
  virtual bool watchTrust(std::function<void()> changed) {
    (void)changed;
    return false;
  }
  virtual void stopWatchingTrust() {}
};

}  // namespace tavrin::platform
