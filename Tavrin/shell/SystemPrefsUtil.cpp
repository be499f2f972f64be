/*
 * Opens the accessibility settings pane through the workspace, passing an address on only when a
 * purely lexical, ASCII-only check finds that it has the form of one.
 */
#include "Tavrin/shell/SystemPrefsUtil.h"

#include <string>

namespace tavrin {
namespace {

bool isAlpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isDigit(char c) {
  return c >= '0' && c <= '9';
}
bool isHex(char c) {
  return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool isAddressCharacter(char c) {
  // '%' is left out because isValidAddress handles it together with its two hex digits.
  static constexpr std::string_view kOthers = "-._~:/?#[]@!$&'()*+,;=";
  return isAlpha(c) || isDigit(c) || kOthers.find(c) != std::string_view::npos;
}

}  // namespace

void SystemPrefsUtil::openAccessibilityPane(platform::Workspace& workspace) {
  openAddress(workspace, kAccessibilityPane);
}

void SystemPrefsUtil::openAddress(platform::Workspace& workspace, std::string_view text) {
  if (!isValidAddress(text)) return;
  workspace.openURL(std::string(text));
}

bool SystemPrefsUtil::isValidAddress(std::string_view text) {
  const std::size_t colon = text.find(':');
  // An empty text has no colon, so it is rejected before text[0] is read.
  if (colon == std::string_view::npos || colon == 0 || !isAlpha(text[0])) return false;
  for (std::size_t i = 1; i < colon; ++i) {
    const char c = text[i];
    if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return false;
  }
  for (std::size_t i = colon + 1; i < text.size(); ++i) {
    if (text[i] == '%') {
      // Both hex digits must lie inside the text: "a:%4" has i + 2 equal to its size of 4 and
      // fails, while "a:%41" passes.
      if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2])) return false;
      i += 2;
    } else if (!isAddressCharacter(text[i])) {
      return false;
    }
  }
  return true;
}

}  // namespace tavrin
