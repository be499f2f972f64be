#pragma once

#include "Platform/ViewerWindows.h"
#include "Tavrin/shell/ViewerViewController.h"

namespace tavrin {

// A viewer window from the interface resource "Main" ("ViewerWindowController") with its content
// controller. Main thread only.
class ViewerWindowController {
 public:
  static constexpr const char* kResource = "Main";
  static constexpr const char* kIdentifier = "ViewerWindowController";

  explicit ViewerWindowController(platform::ViewerWindow& window)
      : window_(window), contentViewController_(window) {}
  ViewerWindowController(const ViewerWindowController&) = delete;
  ViewerWindowController& operator=(const ViewerWindowController&) = delete;

  platform::ViewerWindow& window() { return window_; }
  ViewerViewController& contentViewController() { return contentViewController_; }

 private:
  platform::ViewerWindow& window_;
  ViewerViewController contentViewController_;
};

}  // namespace tavrin
