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

  // Like a system that tells when the trust may have changed (off by default: the system polled).
  void setReportsTrustChanges(bool reports) { reportsChanges_ = reports; }
  bool watchTrust(std::function<void()> changed) override {
    if (!reportsChanges_) return false;
    changed_ = std::move(changed);
    return true;
  }
  void stopWatchingTrust() override { changed_ = nullptr; }
  bool watching() const { return changed_ != nullptr; }
  // The trust changes, and a watcher hears of it.
  void changeTrust(bool trusted) {
    trusted_ = trusted;
    if (changed_) changed_();
  }

 private:
  bool trusted_ = false;
  std::optional<std::string> instructions_;
  std::optional<std::string> command_;
  bool reportsChanges_ = false;
  std::function<void()> changed_;
};

}  // namespace tavrin::sim
