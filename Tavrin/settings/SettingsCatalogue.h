#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Platform/NotificationCenter.h"
#include "Platform/Platform.h"
#include "Platform/SettingsStore.h"
#include "Tavrin/settings/BoolDefault.h"
#include "Tavrin/settings/FloatDefault.h"
#include "Tavrin/settings/Gesture.h"
#include "Tavrin/settings/GestureSet.h"
#include "Tavrin/settings/GlobalDefaults.h"
#include "Tavrin/settings/IntDefault.h"
#include "Tavrin/settings/IntEnumDefault.h"
#include "Tavrin/settings/JSONDefault.h"
#include "Tavrin/settings/OptionalBoolDefault.h"
#include "Tavrin/settings/RestartOnWake.h"
#include "Tavrin/settings/StringDefault.h"

namespace tavrin {

using BundleIdList = std::vector<std::string>;

// Every persistent option of the application, one typed setting per key, each reading its stored
// value once when the catalogue is made. The process has one catalogue, made on first use of
// `shared()` and bound to the installed platform; it lives until exit.
//
// Settings are read from the main, contact-frame and event-tap threads and written from the main
// thread; every kept value is read and written as one unit. Optional Booleans give their
// effective value, what empty means for this application, through `effective()`.
class SettingsCatalogue {
 public:
  SettingsCatalogue(platform::SettingsStore& store, platform::NotificationCenter& notifications);
  explicit SettingsCatalogue(platform::Platform& platform)
      : SettingsCatalogue(platform.settingsStore(), platform.notificationCenter()) {}
  SettingsCatalogue(const SettingsCatalogue&) = delete;
  SettingsCatalogue& operator=(const SettingsCatalogue&) = delete;

  // The process's catalogue, made on first call (thread-safe) from
  // `platform::currentPlatform()`.
  static SettingsCatalogue& shared();
  // Drops the process's catalogue so that the next `shared()` makes a fresh one from the platform
  // installed then. For tests only, while no other thread uses the catalogue.
  static void resetForTesting();

  static const BundleIdList& defaultAltMouseDragIds();

  BoolDefault& gesture(Gesture gesture);
  const BoolDefault& gesture(Gesture gesture) const;
  // Computed from the gesture settings on every call.
  GestureSet enabledGestures() const;
  // Turns `gesture` on and every other gesture of `list` off, writing only the settings that
  // change (none: the whole list off); with `notify`, posts "gestureConfigUpdated" from the main
  // queue later.
  void selectGesture(std::optional<Gesture> gesture, const GestureList& list, bool notify);

 private:
  // Declared before the settings, which are made from the store.
  platform::SettingsStore& store_;
  platform::NotificationCenter& notifications_;

 public:
  // Gesture choice, written by `selectGesture`; keyed by the case names.
  BoolDefault trackpadThreeClick{"trackpadThreeClick", store_};
  BoolDefault trackpadThreeTap{"trackpadThreeTap", store_};
  BoolDefault trackpadFourTap{"trackpadFourTap", store_};
  BoolDefault trackpadOneForce{"trackpadOneForce", store_};
  BoolDefault mouseThreeClick{"mouseThreeClick", store_};
  BoolDefault mouseThreeTap{"mouseThreeTap", store_};
  BoolDefault mouseOneCenter{"mouseOneCenter", store_};
  BoolDefault mouseTwoClick{"mouseTwoClick", store_};

  // Click and drag handling.
  OptionalBoolDefault mutateClickEvents{"mutateClickEvents", store_, true};
  BoolDefault noClickSync{"noClickSync", store_};
  OptionalBoolDefault rightClickBlock{"rightClickBlock", store_, true};
  IntDefault modifierMiddle{"modifierMiddle", store_};
  OptionalBoolDefault strictModifierMiddle{"strictModifierMiddle", store_, false};
  BoolDefault cadTrackpadPan{"cadTrackpadPan", store_};
  BoolDefault generateTrackpadDragEvents{"generateTrackpadDragEvents", store_};
  BoolDefault mutateMouseDragEvents{"mutateMouseDragEvents", store_};
  OptionalBoolDefault panOrbitFusion360{"panOrbitFusion360", store_, true};
  // Unset or unreadable: `defaultAltMouseDragIds()`; an empty list: no applications.
  JSONDefault<BundleIdList> altMouseDragIds{"altMouseDragIds", store_, defaultAltMouseDragIds()};

  // Touch input. The two filter limits read 0 when not set: the tracker then uses its own.
  BoolDefault usePrivateFramework{"usePrivateFramework", store_};
  OptionalBoolDefault rawPrivateFramework{"rawPrivateFramework", store_, false};
  OptionalBoolDefault rejectRestingTouch{"rejectRestingTouch", store_, true};
  BoolDefault disableThumbRejection{"disableThumbRejection", store_};
  BoolDefault disablePalmRejection{"disablePalmRejection", store_};
  FloatDefault filterLightTouches{"filterLightTouches", store_};
  FloatDefault filterLargeTouches{"filterLargeTouches", store_};
  IntDefault touchListenerDelay{"touchListenerDelay", store_};

  // Mouse geometry. The centre-zone bounds read 0 when not set.
  OptionalBoolDefault wideOneCenterClick{"wideOneCenterClick", store_, false};
  FloatDefault oneCenterClickMinX{"oneCenterClickMinX", store_};
  FloatDefault oneCenterClickMaxX{"oneCenterClickMaxX", store_};
  FloatDefault oneCenterClickMinY{"oneCenterClickMinY", store_};
  FloatDefault oneCenterClickMaxY{"oneCenterClickMaxY", store_};
  OptionalBoolDefault mouseTwoClickSide{"mouseTwoClickSide", store_, false};
  FloatDefault mouseTwoSideBound{"mouseTwoSideBound", store_, 0.34f};
  FloatDefault mouseLeftInset{"mouseLeftInset", store_, 0.02f};
  FloatDefault mouseRightInset{"mouseRightInset", store_, 0.98f};
  FloatDefault mouseTopInset{"mouseTopInset", store_, 0.98f};

  // Application shell and restarts.
  StringDefault lastVersion{"lastVersion", store_};
  BoolDefault launchOnLogin{"launchOnLogin", store_};
  BoolDefault hideMenuBarIcon{"hideMenuBarIcon", store_};
  BoolDefault launchViewerOnStart{"launchViewerOnStart", store_};
  BoolDefault relaunchOpensMenu{"relaunchOpensMenu", store_};
  OptionalBoolDefault autoRestartOnWake{"autoRestartOnWake", store_, true};
  FloatDefault restartOnWakeDelay{"restartOnWakeDelay", store_, 1.0f};
  OptionalBoolDefault autoRestartOnSessionActive{"autoRestartOnSessionActive", store_, false};
  IntDefault restartOnDisplayChange{"restartOnDisplayChange", store_};
  IntEnumDefault<RestartOnWake> helperRelaunch{"helperRelaunch", store_, RestartOnWake::helper};
  OptionalBoolDefault whitelist{"whitelist", store_, false};
  JSONDefault<BundleIdList> disabledApps{"disabledApps", store_};
  JSONDefault<BundleIdList> enabledApps{"enabledApps", store_};
  // The software-update framework's own switch for automatic checks.
  BoolDefault automaticUpdateChecks{platform::SoftwareUpdate::kAutomaticChecksKey, store_};

  // The system's trackpad and mouse preferences, read afresh on every call.
  const GlobalDefaults globalDefaults{store_};
};

}  // namespace tavrin
