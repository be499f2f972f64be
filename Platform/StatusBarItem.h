#pragma once

#include <string_view>

namespace tavrin::platform {

class Menu;

// A length that follows the item's content.
inline constexpr double kVariableStatusItemLength = -1.0;

// Raw values are the platform's own behaviour flags.
enum class StatusItemBehavior : int { none = 0, removalAllowed = 2 };

// The application's item in the system's status bar. Main thread only.
class StatusBarItem {
 public:
  virtual ~StatusBarItem() = default;
  // The menu that opens from the item; none for no menu. The menu outlives the item's use of it.
  virtual void setMenu(Menu* menu) = 0;
  // The image resource of that name as the button's image; a template image is tinted by the
  // system to suit light and dark bars.
  virtual void setImage(std::string_view imageName, bool isTemplate) = 0;
  virtual void setBehavior(StatusItemBehavior behavior) = 0;
  virtual bool isVisible() const = 0;
  virtual void setVisible(bool visible) = 0;
  // Clicks the item's button as the user would: the attached menu opens, and the call returns
  // once it has closed.
  virtual void performClick() = 0;
};

// The system's status bar. Main thread only.
class StatusBar {
 public:
  virtual ~StatusBar() = default;
  // A new item, kept by the status bar until the process ends.
  virtual StatusBarItem& statusItemWithLength(double length) = 0;
};

}  // namespace tavrin::platform
