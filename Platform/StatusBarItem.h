#pragma once

namespace tavrin::platform {

// The two status menus of the interface resource.
enum class StatusMenu { main, unauthorized };

inline const char* toString(StatusMenu menu) {
  switch (menu) {
    case StatusMenu::main:
      return "main";
    case StatusMenu::unauthorized:
      return "unauthorized";
  }
  return "?";
}

// The application's item in the system's status bar. Main thread only.
class StatusBarItem {
 public:
  virtual ~StatusBarItem() = default;
  // The menu that opens from the item.
  virtual void attachMenu(StatusMenu menu) = 0;
};

}  // namespace tavrin::platform
