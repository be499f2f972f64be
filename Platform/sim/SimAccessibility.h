#pragma once

#include "Platform/Accessibility.h"

namespace tavrin::sim {

// The trace's `trusted` input; untrusted until it says otherwise.
class SimAccessibility : public platform::Accessibility {
 public:
  bool AXIsProcessTrusted() const override { return trusted_; }
  void setTrusted(bool trusted) { trusted_ = trusted; }

 private:
  bool trusted_ = false;
};

}  // namespace tavrin::sim
