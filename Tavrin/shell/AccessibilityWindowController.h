#pragma once

#include <functional>
#include <string_view>

#include "Platform/Platform.h"
#include "Tavrin/shell/AccessibilityViewController.h"

namespace tavrin {

// The permission window, instantiated from the interface resource "Main". Its title bar is
// transparent, and its close button ends the process with status 1: without the permission the
// application has nothing to do. Main thread only.
class AccessibilityWindowController {
 public:
  static constexpr std::string_view kResource = "Main";
  static constexpr std::string_view kIdentifier = "AccessibilityWindowController";
  static constexpr int kQuitStatus = 1;

  // The window and its content view have loaded: sets them up.
  // `checkAgain` is the window's "Check again".
  AccessibilityWindowController(platform::WindowController& controller,
                                platform::Platform& platform, std::function<void()> checkAgain);
  ~AccessibilityWindowController();
  AccessibilityWindowController(const AccessibilityWindowController&) = delete;
  AccessibilityWindowController& operator=(const AccessibilityWindowController&) = delete;

  platform::WindowController& controller() { return controller_; }
  // The close button's action.
  [[noreturn]] void quit();

 private:
  platform::WindowController& controller_;
  platform::Application& application_;
  AccessibilityViewController contentViewController_;
};

}  // namespace tavrin
