#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include "Platform/Platform.h"
#include "Tavrin/settings/SettingsCatalogue.h"
#include "Tavrin/shell/StatusItem.h"

namespace tavrin {

// The preferences window's content: the two gesture lists, the options that belong to particular
// gestures, launch at login, the menu-bar icon and the automatic update check. Every change is
// stored at once and announced, so that the event tap and device listening follow while the
// application runs. The set-up runs once, when the controller is made; afterwards the controls
// change only through the user's actions. Main thread only.
class PrefsViewController {
 public:
  // What the window needs of the application beyond the platform and the settings.
  struct Hooks {
    std::function<void(bool enabled)> setLaunchOnLogin;
    // Recomputes the mouse's centre zone and announces it.
    std::function<void()> refreshCenterZone;
  };

  static constexpr platform::ViewSize kEntryImageSize{23, 18};
  static constexpr std::string_view kStringTable = "Main";
  static constexpr std::string_view kThreeTapSheetTitle =
      "Three finger tap with macOS three finger drag";
  static constexpr std::string_view kThreeTapSheetText =
      "When three finger drag is enabled and three fingers are tapped, macOS executes a click "
      "that Tavrin will not prevent.";
  static constexpr std::string_view kThreeClickSheetTitle = "Conflict with macOS three finger drag";
  static constexpr std::string_view kThreeClickSheetText =
      "The three finger click gesture might prevent the macOS three finger drag functionality "
      "from working properly. You may want to select a different gesture or disable three finger "
      "drag in macOS System Preferences.";

  // The view has loaded: sets it up.
  PrefsViewController(platform::WindowController& view, platform::Platform& platform,
                      SettingsCatalogue& settings, StatusItem& statusItem, Hooks hooks);
  PrefsViewController(const PrefsViewController&) = delete;
  PrefsViewController& operator=(const PrefsViewController&) = delete;

  // One of its actions, by name, with the control that sent it; false when it is none of them.
  bool perform(std::string_view action, platform::View& sender);

  void selectTrackpadGesture(platform::PopUpButton& popUp);
  void selectMouseGesture(platform::PopUpButton& popUp);
  void toggleLaunchOnLogin(platform::CheckBox& checkBox);
  void checkForUpdates();
  void toggleHideMenuBarIcon(platform::CheckBox& checkBox);
  void toggleModMiddle(platform::CheckBox& checkBox);
  void toggleTwoFingerSide(platform::CheckBox& checkBox);
  void toggleCadTrackpadPan(platform::CheckBox& checkBox);
  void toggleWideCenter(platform::CheckBox& checkBox);

  bool hideWideOneCenter() const { return hideWideOneCenter_; }

 private:
  void viewDidLoad();
  // Ties the automatic-check box to the update framework's switch, or hides it where the
  // platform has no automatic checks.
  void bindAutomaticUpdateChecks();
  void warnAboutThreeFingerDrag(platform::PopUpButton& popUp, std::string_view title,
                                std::string_view text);
  void postGestureConfigUpdated();

  platform::WindowController& view_;
  platform::Platform& platform_;
  SettingsCatalogue& settings_;
  StatusItem& statusItem_;
  Hooks hooks_;
  // The wide centre zone is offered where the system leaves it to the application, and not to a
  // mouse in one-button mode.
  bool hideWideOneCenter_ = true;
  // What the modifier check box stores when on; none: the session reads no modifier, the box is
  // hidden.
  std::optional<platform::EventFlags> modifierClickFlag_;

  // Outlets, owned by the window; required by the resource.
  platform::CheckBox* launchOnLoginCheckbox_;
  platform::Button* versionButton_;
  platform::CheckBox* hideMenuBarIconCheckbox_;
  platform::CheckBox* checkForUpdatesAutomaticallyCheckbox_;
  platform::CheckBox* cadTrackpadPanCheckbox_;
  platform::View* cadTrackpadPanStackView_;
  platform::CheckBox* modMiddleCheckbox_;
  platform::CheckBox* twoFingerSideCheckbox_;
  platform::CheckBox* wideCenterCheckbox_;
  platform::Menu* trackpadMenu_;
  platform::PopUpButton* trackpadPopUp_;
  platform::Menu* mouseMenu_;
  platform::PopUpButton* mousePopUp_;
};

}  // namespace tavrin
