/*
 * Tracks the front application and derives from it whether gestures are off, whether drags are
 * mutated and whether the CAD application is in front. Activation notes and direct workspace
 * queries both set the remembered id first and recompute the flags after it. The user's choices
 * are kept in two sets, one per list mode, and written back to the settings on change. Entering or
 * leaving the system settings also tells the event tap to stop or start.
 */
#include "Tavrin/policy/ApplicationToggle.h"

#include <variant>

#include "Tavrin/policy/EventTapInstruction.h"

namespace tavrin {
namespace {

// An empty id equals neither string, so an unknown front application does not count as the system
// settings.
bool isSystemSettings(const std::optional<std::string>& bundleId) {
  return bundleId == "com.apple.systempreferences" || bundleId == "com.apple.systemsettings";
}

std::set<std::string> asSet(const BundleIdList& list) {
  return std::set<std::string>(list.begin(), list.end());
}

void postToEventTap(platform::NotificationCenter& notifications, EventTapInstruction instruction) {
  notifications.post("refreshEventTap", platform::NotificationObject::of(instruction));
}

}  // namespace

ApplicationToggle::ApplicationToggle()
    : ApplicationToggle(platform::currentPlatform(), SettingsCatalogue::shared()) {}

ApplicationToggle::ApplicationToggle(platform::Platform& platform, SettingsCatalogue& settings)
    : workspace_(platform.workspace()),
      notifications_(platform.notificationCenter()),
      settings_(settings),
      altMouseDragIds_(asSet(settings.altMouseDragIds.effective())) {
  frontAppObserver_ = workspace_.addObserver(
      platform::WorkspaceNotificationName::didActivateApplication,
      [this](const platform::WorkspaceNotification& note) { receiveFrontAppChangeNote(note); });
  // Loaded before refreshFrontApp, which judges by these sets. A setting without a value gives an
  // empty set: that disables no application in block-list mode, but every application with an id
  // in allow-list mode.
  disabledApps_ = asSet(settings_.disabledApps.typedValue().value_or(BundleIdList{}));
  enabledApps_ = asSet(settings_.enabledApps.typedValue().value_or(BundleIdList{}));
  refreshFrontApp();
}

ApplicationToggle::~ApplicationToggle() {
  workspace_.removeObserver(frontAppObserver_);
}

void ApplicationToggle::receiveFrontAppChangeNote(
    const platform::WorkspaceNotification& notification) {
  const auto entry = notification.userInfo.find(platform::kWorkspaceApplicationKey);
  if (entry == notification.userInfo.end()) return;
  const auto* app = std::get_if<platform::RunningApplication>(&entry->second);
  if (app == nullptr) return;

  // The tap is made again once the user leaves the system settings.
  if (isSystemSettings(frontAppId_)) postToEventTap(notifications_, EventTapInstruction::start);
  // The start above must be judged by the old id and the stop below by the new one. If the system
  // settings are activated twice in a row, start and then stop are posted, and the stop has the
  // last word.
  frontAppId_ = app->bundleIdentifier;
  updateAppFlags();
  if (isSystemSettings(frontAppId_)) postToEventTap(notifications_, EventTapInstruction::stop);
  frontAppName_ = app->localizedName;
  updateDisabledForApp();
}

void ApplicationToggle::refreshFrontApp() {
  const std::optional<platform::RunningApplication> front = workspace_.frontmostApplication();
  frontAppId_ = front ? front->bundleIdentifier : std::nullopt;
  updateAppFlags();
  frontAppName_ = front ? front->localizedName : std::nullopt;
  updateDisabledForApp();
}

// Acts only when the workspace reports no front application and one is still remembered, so
// repeated calls do nothing more. The start is posted before the id it depends on is cleared.
void ApplicationToggle::forgetFrontAppWhenGone() {
  if (workspace_.frontmostApplication() || (!frontAppId_ && !frontAppName_)) return;
  if (isSystemSettings(frontAppId_)) postToEventTap(notifications_, EventTapInstruction::start);
  frontAppId_.reset();
  frontAppName_.reset();
  updateAppFlags();
  updateDisabledForApp();
}

void ApplicationToggle::disableForFrontApp() {
  if (!frontAppId_) return;
  // The same wish edits opposite lists: allow-list mode removes the id from the enabled set,
  // block-list mode adds it to the disabled set.
  if (allowListMode()) {
    enabledApps_.erase(*frontAppId_);
    store(settings_.enabledApps, enabledApps_);
  } else {
    disabledApps_.insert(*frontAppId_);
    store(settings_.disabledApps, disabledApps_);
  }
  setDisabledForApp(true);
}

void ApplicationToggle::enableForFrontApp() {
  if (!frontAppId_) return;
  if (allowListMode()) {
    enabledApps_.insert(*frontAppId_);
    store(settings_.enabledApps, enabledApps_);
  } else {
    disabledApps_.erase(*frontAppId_);
    store(settings_.disabledApps, disabledApps_);
  }
  // Stored directly, since the gesturesSwitchedOff_ callback concerns only the change to disabled.
  disabledForApp_.store(false, std::memory_order_relaxed);
}

// Has to follow every change of frontAppId_; without an id both flags become false.
void ApplicationToggle::updateAppFlags() {
  fusion360Front_ = frontAppId_ == kFusion360BundleId;
  mutateDragForApp_ = frontAppId_ && altMouseDragIds_.count(*frontAppId_) > 0;
}

// With only A in the enabled set, allow-list mode disables B, whose count is 0. Without an id
// gestures stay on in either mode.
void ApplicationToggle::updateDisabledForApp() {
  bool disabled = false;
  if (frontAppId_) {
    disabled = allowListMode() ? enabledApps_.count(*frontAppId_) == 0
                               : disabledApps_.count(*frontAppId_) > 0;
  }
  setDisabledForApp(disabled);
}

void ApplicationToggle::setDisabledForApp(bool disabled) {
  // The exchange yields the previous value, so moving from one disabled application to another
  // does not run the callback again.
  const bool was = disabledForApp_.exchange(disabled, std::memory_order_relaxed);
  if (disabled && !was && gesturesSwitchedOff_) gesturesSwitchedOff_();
}

bool ApplicationToggle::allowListMode() const {
  return settings_.whitelist.enabled() == true;
}

// The set makes the stored list sorted and free of duplicates, whatever order the ids were added
// in.
void ApplicationToggle::store(JSONDefault<BundleIdList>& setting,
                              const std::set<std::string>& apps) {
  setting.setValue(JSONDefault<BundleIdList>::encode(BundleIdList(apps.begin(), apps.end())));
}

}  // namespace tavrin
