#pragma once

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
};

}  // namespace tavrin::platform
