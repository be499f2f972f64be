#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "Platform/Platform.h"
#include "Tavrin/settings/SettingsCatalogue.h"

namespace tavrin {

// Follows the front application and publishes, for it, whether gestures are off
// (`disabledForApp`), whether its drags are rewritten (`mutateDragForApp`) and whether it is the
// CAD application with the pan-and-orbit treatment (`fusion360Front`). Keeps the block list
// (`disabledApps`) and the allow list (`enabledApps`); the setting `whitelist` true selects the
// allow list. While a system settings application is in front the event tap is stopped: the
// user may be changing the accessibility permission there.
//
// One instance, made when the core starts and kept for the run. Everything runs on the main
// thread; `disabledForApp()` alone is also read from the frame threads, without a lock.
class ApplicationToggle {
 public:
  static constexpr std::string_view kFusion360BundleId = "com.autodesk.fusion360";

  // On the installed platform and the process's settings.
  ApplicationToggle();
  ApplicationToggle(platform::Platform& platform, SettingsCatalogue& settings);
  ~ApplicationToggle();
  ApplicationToggle(const ApplicationToggle&) = delete;
  ApplicationToggle& operator=(const ApplicationToggle&) = delete;

  // The workspace's application-activated notification.
  void receiveFrontAppChangeNote(const platform::WorkspaceNotification& notification);
  // Reads the front application again; tells the event tap nothing.
  void refreshFrontApp();
  // Forgets the front application when the workspace has none any more: a desktop announces the
  // next application in front, but not that the last window closed.
  void forgetFrontAppWhenGone();
  // The status menu's choice for the front application; nothing without a bundle identifier.
  void disableForFrontApp();
  void enableForFrontApp();
  void updateAppFlags();
  void updateDisabledForApp();

  // Called on the main thread each time gestures become off for the front application (a blocked
  // application comes to the front, or the front one is blocked): its events pass the tap
  // untouched from now on, so whatever a gesture holds must end now.
  void setGesturesSwitchedOffHandler(std::function<void()> handler) {
    gesturesSwitchedOff_ = std::move(handler);
  }
  // A stale read costs at most one frame.
  bool disabledForApp() const { return disabledForApp_.load(std::memory_order_relaxed); }
  bool mutateDragForApp() const { return mutateDragForApp_; }
  bool fusion360Front() const { return fusion360Front_; }
  const std::optional<std::string>& frontAppId() const { return frontAppId_; }
  const std::optional<std::string>& frontAppName() const { return frontAppName_; }
  const std::set<std::string>& disabledApps() const { return disabledApps_; }
  const std::set<std::string>& enabledApps() const { return enabledApps_; }
  const std::set<std::string>& altMouseDragIds() const { return altMouseDragIds_; }

 private:
  bool allowListMode() const;
  // Stores the whole set, every time, as a compact JSON list.
  static void store(JSONDefault<BundleIdList>& setting, const std::set<std::string>& apps);

  platform::Workspace& workspace_;
  platform::NotificationCenter& notifications_;
  SettingsCatalogue& settings_;

  std::set<std::string> disabledApps_;
  std::set<std::string> enabledApps_;
  std::optional<std::string> frontAppId_;
  bool mutateDragForApp_ = false;
  bool fusion360Front_ = false;
  std::optional<std::string> frontAppName_;
  std::atomic<bool> disabledForApp_{false};
  std::set<std::string> altMouseDragIds_;

  platform::Workspace::Token frontAppObserver_;
  std::function<void()> gesturesSwitchedOff_;
  void setDisabledForApp(bool disabled);
};

}  // namespace tavrin
