#pragma once

#include "Platform/Platform.h"
#include "Tavrin/settings/SettingsCatalogue.h"

namespace tavrin {

// The application's one item in the status bar. The platform item is made on the first
// `refresh` and kept for the run; only its visibility changes afterwards (the user may drag it
// out of the bar). The attached menu is the unauthorized menu until the permission arrives, then
// the main menu. Main thread only, the two delayed steps of `showMenu` included.
class StatusItem {
 public:
  static constexpr const char* kImageName = "StatusTemplate";
  static constexpr double kShowMenuStepSeconds = 0.2;

  StatusItem(platform::Platform& platform, SettingsCatalogue& settings);
  StatusItem(const StatusItem&) = delete;
  StatusItem& operator=(const StatusItem&) = delete;

  // Makes the platform item when there is none, then applies the icon's visibility.
  void refresh();
  // Keeps the menu and attaches it when the platform item exists.
  void setStatusMenu(platform::Menu* menu);
  // Opens the status menu even while the icon is hidden: shows the item, clicks it 200 ms later
  // and, 200 ms after the menu has closed, hides it again when it should be hidden.
  void showMenu();
  // The item is visible exactly when `hideMenuBarIcon` is off.
  void applyVisibility();

  platform::Menu* statusMenu() const { return statusMenu_; }

 private:
  platform::StatusBar& statusBar_;
  platform::DispatchQueue& mainQueue_;
  SettingsCatalogue& settings_;
  platform::StatusBarItem* item_ = nullptr;  // owned by the status bar
  platform::Menu* statusMenu_ = nullptr;     // owned by the interface resource
};

}  // namespace tavrin
