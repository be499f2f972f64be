/*
 * Waits for the accessibility permission and then runs a callback once. `checkAccess` returns true
 * at once when the process is already trusted, without calling `onGranted`; otherwise it shows the
 * permission window and starts a system watch, or a repeating poll where the watch does not start.
 * Watch, poll and the window's own callback all lead to `checkOnce`, where `waiting_` lets only
 * the first check after the grant through.
 */
#include "Tavrin/shell/AccessibilityAuthorization.h"

#include "Tavrin/shell/SystemPrefsUtil.h"

namespace tavrin {

AccessibilityAuthorization::~AccessibilityAuthorization() {
  if (watching_) platform_.accessibility().stopWatchingTrust();
}

bool AccessibilityAuthorization::checkAccess(std::function<void()> onGranted) {
  if (platform_.accessibility().AXIsProcessTrusted()) return true;
  platform::Application& application = platform_.application();
  accessibilityWindowController_.reset();
  if (platform::WindowController* controller = application.instantiateController(
          AccessibilityWindowController::kResource, AccessibilityWindowController::kIdentifier)) {
    accessibilityWindowController_.emplace(*controller, platform_, [this] { checkAgain(); });
  }
  application.activateIgnoringOtherApps();
  if (accessibilityWindowController_) accessibilityWindowController_->controller().showWindow();
  onGranted_ = std::move(onGranted);
  waiting_ = true;
  // The system's word comes on a thread of its own; the check runs on the main queue.
  watching_ = platform_.accessibility().watchTrust(
      [self = std::weak_ptr<AccessibilityAuthorization*>(self_), &platform = platform_] {
        // The watch's thread only passes the weak pointer on; it is locked on the main queue, so a
        // check still queued when `self_` is gone does nothing.
        platform.dispatch().mainQueue().async([self] {
          if (const auto alive = self.lock()) (*alive)->checkOnce();
        });
      });
  if (!watching_) pollUntilTrusted();
  return false;
}

void AccessibilityAuthorization::pollUntilTrusted() {
  platform_.dispatch().mainQueue().asyncAfter(
      kPollIntervalSeconds, [self = std::weak_ptr<AccessibilityAuthorization*>(self_)] {
        if (const auto alive = self.lock()) {
          (*alive)->checkOnce();
          // `checkOnce` clears `waiting_` on the grant, which ends the polling; until then each
          // round queues the next.
          if ((*alive)->waiting_) (*alive)->pollUntilTrusted();
        }
      });
}

void AccessibilityAuthorization::checkAgain() {
  checkOnce();
}

void AccessibilityAuthorization::checkOnce() {
  if (!waiting_ || !platform_.accessibility().AXIsProcessTrusted()) return;
  waiting_ = false;
  if (watching_) {
    platform_.accessibility().stopWatchingTrust();
    watching_ = false;
  }
  if (accessibilityWindowController_) {
    accessibilityWindowController_->controller().close();
    accessibilityWindowController_.reset();
  }
  // Moved out and cleared before the call, so that a callback which calls `checkAccess` again can
  // leave a new `onGranted_` that nothing here wipes.
  const std::function<void()> onGranted = std::move(onGranted_);
  onGranted_ = nullptr;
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
  // Where the system has no settings pane for it, the permission window's instructions are the
  // way; nothing to open.
  if (platform_.accessibility().grantInstructions()) return;
  SystemPrefsUtil::openAccessibilityPane(platform_.workspace());
}

}  // namespace tavrin
