#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "Platform/Platform.h"
#include "Tavrin/interception/AccessibilityPaneOpener.h"
#include "Tavrin/shell/AccessibilityWindowController.h"

namespace tavrin {

// Decides at start-up whether the system trusts the application for accessibility. Without the
// trust it shows the permission window and checks again until the trust is there, then closes
// the window and calls back: each time the system says the trust may have changed, where it can
// tell, else every 0.3 s; and when the user asks the window to check again. The system's own
// trust prompt is never requested.
//
// One instance, owned by the application delegate for the whole run; everything runs on the
// main thread (the checks on the main queue).
class AccessibilityAuthorization : public AccessibilityPaneOpener {
 public:
  static constexpr double kPollIntervalSeconds = 0.3;

  explicit AccessibilityAuthorization(platform::Platform& platform) : platform_(platform) {}
  ~AccessibilityAuthorization() override;
  AccessibilityAuthorization(const AccessibilityAuthorization&) = delete;
  AccessibilityAuthorization& operator=(const AccessibilityAuthorization&) = delete;

  // True: trusted now, and `onGranted` is never called. False: the permission window is showing
  // (when the resource has it) and `onGranted` follows once, on the main thread, when the trust
  // is found.
  bool checkAccess(std::function<void()> onGranted);
  // Restores a miniaturized permission window and brings the application forward.
  void bringWindowForward();
  // The system settings pane where the user grants the trust.
  void openAccessibilityPane() override;
  // The permission window's "Check again": checks now, while waiting for the trust.
  void checkAgain();

  // The permission window's controller while the window is open.
  AccessibilityWindowController* accessibilityWindowController() {
    return accessibilityWindowController_ ? &*accessibilityWindowController_ : nullptr;
  }

 private:
  void pollUntilTrusted();
  void checkOnce();

  platform::Platform& platform_;
  std::optional<AccessibilityWindowController> accessibilityWindowController_;
  // While waiting: what follows the grant, and whether the system tells of changes.
  std::function<void()> onGranted_;
  bool waiting_ = false;
  bool watching_ = false;
  // The pending check holds this weakly, so it does nothing once the authorization is gone.
  std::shared_ptr<AccessibilityAuthorization*> self_ =
      std::make_shared<AccessibilityAuthorization*>(this);
};

}  // namespace tavrin
