#pragma once

namespace tavrin {

// Where the tap sends the user when it cannot listen to input: the system settings pane that
// grants the accessibility permission. The shell, which owns the permission handling, provides
// it. Called on the main thread.
class AccessibilityPaneOpener {
 public:
  virtual ~AccessibilityPaneOpener() = default;
  virtual void openAccessibilityPane() = 0;
};

}  // namespace tavrin
