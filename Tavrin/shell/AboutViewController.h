#pragma once

#include <string_view>

#include "Platform/Platform.h"

namespace tavrin {

// The About window's content: the version and the bundle's copyright notice, and the button that
// pops up the advanced menu. Made once, with the window, and kept for the run. Main thread only.
class AboutViewController {
 public:
  static constexpr std::string_view kResource = "About";
  static constexpr std::string_view kIdentifier = "AboutWindowController";

  // The view has loaded: sets it up. `viewerMenuItem` is the advanced menu's "Show Touch Viewer"
  // entry, whose menu the button pops up; none leaves the button without effect.
  AboutViewController(platform::WindowController& view, platform::BundleInfo& bundle,
                      platform::MenuEntry* viewerMenuItem);
  ~AboutViewController();
  AboutViewController(const AboutViewController&) = delete;
  AboutViewController& operator=(const AboutViewController&) = delete;

  platform::WindowController& controller() { return view_; }
  // The button's action; returns once the menu has closed.
  void debugClicked(platform::View& sender);

 private:
  void viewDidLoad(platform::BundleInfo& bundle);

  platform::WindowController& view_;
  platform::MenuEntry* const viewerMenuItem_;
};

}  // namespace tavrin
