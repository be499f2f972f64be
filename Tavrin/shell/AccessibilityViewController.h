#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "Platform/Platform.h"

namespace tavrin {

// The permission window's content: tells the user where the permission is granted and opens
// that settings pane. Its elements come from the interface resource; on systems from 13.0.0 on,
// whose settings application is "System Settings", the path text and the button title are
// replaced and the padlock hint is hidden. On a system where no settings pane grants it, the
// system's own instructions take the path text's place and the pane's hints and button are
// hidden; the command that grants it, when there is one, stands on a line of its own with a
// button that copies it, and a button checks again. Main thread only.
class AccessibilityViewController {
 public:
  static constexpr std::string_view authorizeTitleField = "authorizeTitleField";
  static constexpr std::string_view needsPermissionField = "needsPermissionField";
  static constexpr std::string_view enableAppField = "enableAppField";
  static constexpr std::string_view sysPrefsPathField = "sysPrefsPathField";
  static constexpr std::string_view openSysPrefsButton = "openSysPrefsButton";
  static constexpr std::string_view padlockField = "padlockField";
  static constexpr std::string_view iconImage = "iconImage";
  // Where the system gives instructions: the command to copy, and the buttons.
  static constexpr std::string_view grantCommandField = "grantCommandField";
  static constexpr std::string_view copyCommandButton = "copyCommandButton";
  static constexpr std::string_view checkAgainButton = "checkAgainButton";

  static constexpr std::string_view kSystemSettingsPath =
      "Go to System Settings → Privacy & Security → Accessibility";
  static constexpr std::string_view kOpenSystemSettings = "Open System Settings";
  static constexpr std::string_view kStringTable = "Main";

  // The content view has loaded: sets it up.
  AccessibilityViewController(platform::WindowController& view, platform::Platform& platform,
                              std::function<void()> checkAgain);
  ~AccessibilityViewController();
  AccessibilityViewController(const AccessibilityViewController&) = delete;
  AccessibilityViewController& operator=(const AccessibilityViewController&) = delete;

  // The buttons' actions.
  void openSystemPrefs();
  void copyGrantCommand();

 private:
  void viewDidLoad();
  void showGrantInstructions(const std::string& instructions);

  platform::WindowController& view_;
  platform::Platform& platform_;
  std::function<void()> checkAgain_;
};

}  // namespace tavrin
