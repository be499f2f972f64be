/*
 * Checks the accessibility trust and, while it is missing, shows a window and repeats the check
 * through delayed tasks on the main queue. `checkAccess` starts the chain; `pollUntilTrusted`
 * schedules one `checkOnce`, which either schedules the next or ends the chain by closing the
 * window and calling back. The callback is moved along from step to step.
 */
#include "Tavrin/shell/AccessibilityAuthorization.h"

#include "Tavrin/shell/SystemPrefsUtil.h"

namespace tavrin {

bool AccessibilityAuthorization::checkAccess(std::function<void()> onGranted) {
  if (platform_.accessibility().AXIsProcessTrusted()) return true;
  platform::Application& application = platform_.application();
  // Without this, a failed instantiation below would leave an earlier controller in place and show
  // its window again.
  accessibilityWindowController_.reset();
  if (platform::WindowController* controller = application.instantiateController(
          AccessibilityWindowController::kResource, AccessibilityWindowController::kIdentifier)) {
    accessibilityWindowController_.emplace(*controller, platform_);
  }
  application.activateIgnoringOtherApps();
  if (accessibilityWindowController_) accessibilityWindowController_->controller().showWindow();
  // Polling starts even when no window could be made, so the grant is still noticed.
  pollUntilTrusted(std::move(onGranted));
  return false;
}

void AccessibilityAuthorization::pollUntilTrusted(std::function<void()> onGranted) {
  platform_.dispatch().mainQueue().asyncAfter(
      kPollIntervalSeconds, [self = std::weak_ptr<AccessibilityAuthorization*>(self_),
                             onGranted = std::move(onGranted)]() mutable {
        if (const auto alive = self.lock()) (*alive)->checkOnce(std::move(onGranted));
      });
}

void AccessibilityAuthorization::checkOnce(std::function<void()> onGranted) {
  if (!platform_.accessibility().AXIsProcessTrusted()) {
    pollUntilTrusted(std::move(onGranted));
    return;
  }
  if (accessibilityWindowController_) {
    accessibilityWindowController_->controller().close();
    accessibilityWindowController_.reset();
  }
  // Called last, when the window is already closed; calling an empty function would throw.
  if (onGranted) onGranted();
}

void AccessibilityAuthorization::bringWindowForward() {
  if (accessibilityWindowController_) {
    platform::Window& window = accessibilityWindowController_->controller().window();
    if (window.isMiniaturized()) window.deminiaturize();
  }
  platform_.application().activateIgnoringOtherApps();
}

void AccessibilityAuthorization::openAccessibilityPane() {
  SystemPrefsUtil::openAccessibilityPane(platform_.workspace());
}

}  // namespace tavrin
