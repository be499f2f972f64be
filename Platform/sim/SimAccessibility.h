#pragma once

#include "Platform/Accessibility.h"

namespace tavrin::sim {

// The trace's `trusted` input; untrusted until it says otherwise. The trust is granted in the
// system settings pane unless a test gives instructions of another system.
class SimAccessibility : public platform::Accessibility {
 public:
  bool AXIsProcessTrusted() const override { return trusted_; }
  std::optional<std::string> grantInstructions() const override { return instructions_; }
  void setTrusted(bool trusted) { trusted_ = trusted; }
  void setGrantInstructions(std::optional<std::string> instructions) {
    instructions_ = std::move(instructions);
  }
  std::optional<std::string> grantCommand() const override { return command_; }
  void setGrantCommand(std::optional<std::string> command) { command_ = std::move(command); }

 private:
  bool trusted_ = false;
  std::optional<std::string> instructions_;
  std::optional<std::string> command_;
};

}  // namespace tavrin::sim
