#include "Tavrin/shell/PrefsViewController.h"

#include <array>
#include <string>
#include <utility>

#include "Logging/Logging.h"
#include "Tools/AlertUtil.h"

namespace tavrin {
namespace {

using platform::ControlState;

struct GestureEntry {
  std::string_view outlet;
  Gesture gesture;
};

// The names are lookup keys and need not match the case: `trackpadOneForce` is found as
// "trackpadForceTouchItem". `viewDidLoad` repeats these names when it selects entries, so a rename
// has to cover both places.
constexpr std::array<GestureEntry, 8> kGestureEntries = {{
    {"trackpadThreeClickItem", Gesture::trackpadThreeClick},
    {"trackpadThreeTapItem", Gesture::trackpadThreeTap},
    {"trackpadFourTapItem", Gesture::trackpadFourTap},
    {"trackpadForceTouchItem", Gesture::trackpadOneForce},
    {"mouseThreeClickItem", Gesture::mouseThreeClick},
    {"mouseThreeTapItem", Gesture::mouseThreeTap},
    {"mouseOneCenterItem", Gesture::mouseOneCenter},
    {"mouseTwoClickItem", Gesture::mouseTwoClick},
}};

// The resource must hold every outlet; one that is missing is reported and its uses skipped.
template <class Element>
Element* required(Element* element, std::string_view outlet) {
  if (element == nullptr) {
    TAVRIN_LOG_ERROR("preferences window lacks outlet " + std::string(outlet));
  }
  // Null passes through, which lets the constructor wrap each lookup in its initialiser.
  return element;
}

void setHidden(platform::View* view, bool hidden) {
  if (view != nullptr) view->setHidden(hidden);
}

void turnOn(platform::CheckBox* checkBox) {
  if (checkBox != nullptr) checkBox->setState(ControlState::on);
}

bool isOn(const platform::CheckBox& checkBox) {
  return checkBox.state() == ControlState::on;
}

// Gives none when nothing is selected, when the entry carries no raw value, or when
// `gestureFromRawValue` does not know the value. The selection handlers pass none on, which turns
// every gesture of their list off.
std::optional<Gesture> gestureOf(platform::PopUpButton& popUp) {
  const platform::MenuEntry* selected = popUp.selectedItem();
  if (selected == nullptr) return std::nullopt;
  const std::optional<std::int64_t> raw = selected->representedObject();
  return raw ? gestureFromRawValue(*raw) : std::nullopt;
}

}  // namespace

PrefsViewController::PrefsViewController(platform::WindowController& view,
                                         platform::Platform& platform, SettingsCatalogue& settings,
                                         StatusItem& statusItem, Hooks hooks)
    : view_(view),
      platform_(platform),
      settings_(settings),
      statusItem_(statusItem),
      hooks_(std::move(hooks)),
      launchOnLoginCheckbox_(
          required(view.checkBox("launchOnLoginCheckbox"), "launchOnLoginCheckbox")),
      versionButton_(required(view.button("versionButton"), "versionButton")),
      hideMenuBarIconCheckbox_(
          required(view.checkBox("hideMenuBarIconCheckbox"), "hideMenuBarIconCheckbox")),
      checkForUpdatesAutomaticallyCheckbox_(
          required(view.checkBox("checkForUpdatesAutomaticallyCheckbox"),
                   "checkForUpdatesAutomaticallyCheckbox")),
      cadTrackpadPanCheckbox_(
          required(view.checkBox("cadTrackpadPanCheckbox"), "cadTrackpadPanCheckbox")),
      cadTrackpadPanStackView_(
          required(view.view("cadTrackpadPanStackView"), "cadTrackpadPanStackView")),
      modMiddleCheckbox_(required(view.checkBox("modMiddleCheckbox"), "modMiddleCheckbox")),
      twoFingerSideCheckbox_(
          required(view.checkBox("twoFingerSideCheckbox"), "twoFingerSideCheckbox")),
      wideCenterCheckbox_(required(view.checkBox("wideCenterCheckbox"), "wideCenterCheckbox")),
      trackpadMenu_(required(view.menu("trackpadMenu"), "trackpadMenu")),
      trackpadPopUp_(required(view.popUpButton("trackpadPopUp"), "trackpadPopUp")),
      mouseMenu_(required(view.menu("mouseMenu"), "mouseMenu")),
      mousePopUp_(required(view.popUpButton("mousePopUp"), "mousePopUp")) {
  // Runs in the body, once the outlet pointers it reads are set.
  viewDidLoad();
}

void PrefsViewController::viewDidLoad() {
  setHidden(cadTrackpadPanStackView_, true);
  setHidden(twoFingerSideCheckbox_, true);
  setHidden(wideCenterCheckbox_, true);

  if (platform_.systemVersion().offersWideCenterZone() &&
      !settings_.globalDefaults.mouseIsOneButton()) {
    hideWideOneCenter_ = false;
  }
  modifierClickFlag_ = platform_.eventServices().modifierClickFlag();
  if (!modifierClickFlag_) {
    setHidden(modMiddleCheckbox_, true);
    TAVRIN_LOG_INFO(
        "the modifier click is not offered: this session reports no modifier key with a click");
  }

  for (const GestureEntry& entry : kGestureEntries) {
    if (platform::MenuEntry* item = required(view_.menuEntry(entry.outlet), entry.outlet)) {
      item->setRepresentedObject(static_cast<std::int64_t>(entry.gesture));
    }
  }
  for (platform::Menu* menu : {trackpadMenu_, mouseMenu_}) {
    if (menu == nullptr) continue;
    for (platform::MenuEntry* item : menu->entries()) {
      if (item->hasImage()) item->setImageSize(kEntryImageSize);
    }
  }

  // A setting that is off leaves the resource's state.
  if (settings_.launchOnLogin.enabled()) turnOn(launchOnLoginCheckbox_);
  if (settings_.hideMenuBarIcon.enabled()) turnOn(hideMenuBarIconCheckbox_);
  if (settings_.modifierMiddle.value() >= 1) turnOn(modMiddleCheckbox_);
  if (settings_.mouseTwoClickSide.enabled() == true) turnOn(twoFingerSideCheckbox_);
  if (settings_.wideOneCenterClick.enabled() == true) turnOn(wideCenterCheckbox_);
  if (settings_.cadTrackpadPan.enabled()) turnOn(cadTrackpadPanCheckbox_);

  // In this order, so that of two gestures stored on (an older version allowed it) the later
  // one shows.
  const auto select = [this](platform::PopUpButton* popUp, std::string_view outlet) {
    platform::MenuEntry* item = view_.menuEntry(outlet);
    if (popUp != nullptr && item != nullptr) popUp->selectItem(*item);
  };
  if (settings_.trackpadThreeClick.enabled()) {
    select(trackpadPopUp_, "trackpadThreeClickItem");
    setHidden(cadTrackpadPanStackView_, false);
  }
  if (settings_.trackpadThreeTap.enabled()) select(trackpadPopUp_, "trackpadThreeTapItem");
  if (settings_.trackpadFourTap.enabled()) select(trackpadPopUp_, "trackpadFourTapItem");
  if (settings_.trackpadOneForce.enabled()) select(trackpadPopUp_, "trackpadForceTouchItem");

  if (settings_.mouseThreeClick.enabled()) select(mousePopUp_, "mouseThreeClickItem");
  if (settings_.mouseThreeTap.enabled()) select(mousePopUp_, "mouseThreeTapItem");
  if (settings_.mouseOneCenter.enabled()) {
    select(mousePopUp_, "mouseOneCenterItem");
    setHidden(wideCenterCheckbox_, hideWideOneCenter_);
  }
  if (settings_.mouseTwoClick.enabled()) {
    select(mousePopUp_, "mouseTwoClickItem");
    setHidden(twoFingerSideCheckbox_, false);
  }

  bindAutomaticUpdateChecks();

  if (versionButton_ != nullptr) {
    const platform::BundleInfo& bundle = platform_.bundleInfo();
    versionButton_->setTitle("v" + bundle.infoValue("CFBundleShortVersionString").value_or("") +
                             " (" + bundle.infoValue("CFBundleVersion").value_or("") + ")");
  }
}

void PrefsViewController::bindAutomaticUpdateChecks() {
  if (checkForUpdatesAutomaticallyCheckbox_ == nullptr) return;
  platform::SoftwareUpdate& updates = platform_.softwareUpdate();
  // A switch that can do nothing is not offered: it would tick and be off again after a restart.
  if (!updates.offersAutomaticChecks()) {
    checkForUpdatesAutomaticallyCheckbox_->setHidden(true);
    return;
  }
  // Stored as well: start-up sets the framework's switch from the stored choice.
  checkForUpdatesAutomaticallyCheckbox_->bindValue(
      [&updates] { return updates.automaticallyChecksForUpdates(); },
      [this, &updates](bool enabled) {
        updates.setAutomaticallyChecksForUpdates(enabled);
        settings_.automaticUpdateChecks.setEnabled(enabled);
      });
}

// Returns true when the action was handled, and false for an unknown name or a sender of the wrong
// kind. The caller can therefore tell whether the action still needs a taker.
bool PrefsViewController::perform(std::string_view action, platform::View& sender) {
  // Each cast gives null when the sender is another kind of control, and the branches test for
  // that before dereferencing.
  auto* popUp = dynamic_cast<platform::PopUpButton*>(&sender);
  auto* checkBox = dynamic_cast<platform::CheckBox*>(&sender);
  if (action == "selectTrackpadGesture" && popUp != nullptr) {
    selectTrackpadGesture(*popUp);
  } else if (action == "selectMouseGesture" && popUp != nullptr) {
    selectMouseGesture(*popUp);
  } else if (action == "checkForUpdates") {
    checkForUpdates();
  } else if (checkBox == nullptr) {
    // The remaining actions all need a check box, so this one test covers them. "checkForUpdates"
    // is matched earlier because it accepts any sender.
    return false;
  } else if (action == "toggleLaunchOnLogin") {
    toggleLaunchOnLogin(*checkBox);
  } else if (action == "toggleHideMenuBarIcon") {
    toggleHideMenuBarIcon(*checkBox);
  } else if (action == "toggleModMiddle") {
    toggleModMiddle(*checkBox);
  } else if (action == "toggleTwoFingerSide") {
    toggleTwoFingerSide(*checkBox);
  } else if (action == "toggleCadTrackpadPan") {
    toggleCadTrackpadPan(*checkBox);
  } else if (action == "toggleWideCenter") {
    toggleWideCenter(*checkBox);
  } else {
    return false;
  }
  return true;
}

// Warns about a conflict with the system's three-finger drag where there is one, then updates the
// pan option and stores the choice. The warning does not veto anything: the gesture is written
// either way.
void PrefsViewController::selectTrackpadGesture(platform::PopUpButton& popUp) {
  const std::optional<Gesture> gesture = gestureOf(popUp);
  if (gesture == Gesture::trackpadThreeTap) {
    warnAboutThreeFingerDrag(popUp, kThreeTapSheetTitle, kThreeTapSheetText);
  } else if (gesture == Gesture::trackpadThreeClick) {
    warnAboutThreeFingerDrag(popUp, kThreeClickSheetTitle, kThreeClickSheetText);
  }
  setHidden(cadTrackpadPanStackView_, gesture != Gesture::trackpadThreeClick);
  // With true, the catalogue itself posts "gestureConfigUpdated" after its writes, so no post is
  // needed here.
  settings_.selectGesture(gesture, kTrackpadGestures, true);
}

void PrefsViewController::warnAboutThreeFingerDrag(platform::PopUpButton& popUp,
                                                   std::string_view title, std::string_view text) {
  const std::optional<std::int64_t> threeFingerDrag =
      settings_.globalDefaults.trackpadSetting(GlobalDefaults::kThreeFingerDragKey);
  // A missing preference counts as off, like 0; a value of 1 goes on to the sheet.
  if (!threeFingerDrag || *threeFingerDrag == 0) return;
  platform::Window* window = popUp.window();
  // The sheet needs a window to attach to; without one the warning is dropped and the selection
  // carries on.
  if (window == nullptr) return;
  const platform::BundleInfo& bundle = platform_.bundleInfo();
  AlertUtil::showSheetAlert(*window, bundle.localizedString(title, kStringTable),
                            bundle.localizedString(text, kStringTable), "OK");
}

void PrefsViewController::selectMouseGesture(platform::PopUpButton& popUp) {
  const std::optional<Gesture> gesture = gestureOf(popUp);
  setHidden(twoFingerSideCheckbox_, gesture != Gesture::mouseTwoClick);
  // When the flag is set, the option stays hidden even for `mouseOneCenter`; otherwise it shows
  // for that gesture alone.
  setHidden(wideCenterCheckbox_, hideWideOneCenter_ || gesture != Gesture::mouseOneCenter);
  // Passes false to hold back the catalogue's own post, so that "startDeviceListener" goes out
  // first and the configuration update follows at the end.
  settings_.selectGesture(gesture, kMouseGestures, false);
  // Device listening starts with the first mouse gesture chosen, if it has not yet.
  if (gesture) platform_.notificationCenter().post("startDeviceListener");
  postGestureConfigUpdated();
}

void PrefsViewController::toggleLaunchOnLogin(platform::CheckBox& checkBox) {
  const bool on = isOn(checkBox);
  // Without a hook the choice is still stored.
  if (hooks_.setLaunchOnLogin) hooks_.setLaunchOnLogin(on);
  settings_.launchOnLogin.setEnabled(on);
}

void PrefsViewController::checkForUpdates() {
  platform_.softwareUpdate().checkForUpdates();
}

void PrefsViewController::toggleHideMenuBarIcon(platform::CheckBox& checkBox) {
  settings_.hideMenuBarIcon.setEnabled(isOn(checkBox));
  // Comes after the write so that the refresh can pick up the new value.
  statusItem_.refresh();
}

void PrefsViewController::toggleModMiddle(platform::CheckBox& checkBox) {
  settings_.modifierMiddle.setValue(isOn(checkBox) && modifierClickFlag_
                                        ? static_cast<std::int64_t>(modifierClickFlag_->bits())
                                        : 0);
  postGestureConfigUpdated();
}

void PrefsViewController::toggleTwoFingerSide(platform::CheckBox& checkBox) {
  // Unticking stores an explicit no, encoded as 2, and not the empty state 0. After the first
  // toggle the setting therefore no longer depends on what empty means.
  settings_.mouseTwoClickSide.setEnabled(isOn(checkBox));
}

void PrefsViewController::toggleCadTrackpadPan(platform::CheckBox& checkBox) {
  settings_.cadTrackpadPan.setEnabled(isOn(checkBox));
  postGestureConfigUpdated();
}

void PrefsViewController::toggleWideCenter(platform::CheckBox& checkBox) {
  settings_.wideOneCenterClick.setEnabled(isOn(checkBox));
  // Called after the write, so a hook that reads the setting finds the new value.
  if (hooks_.refreshCenterZone) hooks_.refreshCenterZone();
}

void PrefsViewController::postGestureConfigUpdated() {
  // Posted asynchronously, so an action running on the main thread finishes before the receivers
  // run.
  platform_.notificationCenter().postAsyncOnMain("gestureConfigUpdated");
}

}  // namespace tavrin
