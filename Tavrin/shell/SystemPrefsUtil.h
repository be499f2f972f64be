#pragma once

#include <string_view>

#include "Platform/Platform.h"

namespace tavrin {

// The way to the system settings where the user grants the accessibility permission. Stateless.
class SystemPrefsUtil {
 public:
  static constexpr std::string_view kAccessibilityPane =
      "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility";

  static void openAccessibilityPane(
      platform::Workspace& workspace = platform::currentPlatform().workspace());
  // Asks the workspace to open the text as an address; nothing when it forms none.
  static void openAddress(platform::Workspace& workspace, std::string_view text);
  // A scheme, a colon, and only characters an address may hold (percent escapes included).
  static bool isValidAddress(std::string_view text);
};

}  // namespace tavrin
