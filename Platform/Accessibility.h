#pragma once

namespace tavrin::platform {

// The operating system's accessibility trust for this process.
class Accessibility {
 public:
  virtual ~Accessibility() = default;
  // Asks only; never shows the system's own prompt.
  virtual bool AXIsProcessTrusted() const = 0;
};

}  // namespace tavrin::platform
