#pragma once

#include <string_view>

#include "Tavrin/shell/AdvancedToolbarItem.h"
#include "Tavrin/shell/PrefsViewController.h"

namespace tavrin {

// The preferences window, instantiated from the interface resource "Main": its content
// controller and its toolbar's "Advanced" item, which receive the window's actions. Made once and
// kept for the run by the application delegate. Main thread only.
class PrefsWindowController {
 public:
  static constexpr std::string_view kResource = "Main";
  static constexpr std::string_view kIdentifier = "PrefsWindowController";

  PrefsWindowController(platform::WindowController& controller, platform::Platform& platform,
                        SettingsCatalogue& settings, StatusItem& statusItem,
                        PrefsViewController::Hooks hooks);
  ~PrefsWindowController();
  PrefsWindowController(const PrefsWindowController&) = delete;
  PrefsWindowController& operator=(const PrefsWindowController&) = delete;

  platform::WindowController& controller() { return controller_; }
  PrefsViewController& contentViewController() { return contentViewController_; }

 private:
  platform::WindowController& controller_;
  PrefsViewController contentViewController_;
  AdvancedToolbarItem advancedItem_;
};

}  // namespace tavrin
