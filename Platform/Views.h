#pragma once

#include <functional>
#include <optional>
#include <string>

namespace tavrin::platform {

class Menu;
class MenuEntry;
class Window;

// Points and sizes of a view, in the view's own coordinates.
struct ViewPoint {
  double x = 0;
  double y = 0;
  friend bool operator==(const ViewPoint&, const ViewPoint&) = default;
};
struct ViewSize {
  double width = 0;
  double height = 0;
  friend bool operator==(const ViewSize&, const ViewSize&) = default;
};

// A check box's or menu entry's state; the raw values are the platform's (on = 1, off = 0).
enum class ControlState : int { off = 0, on = 1 };

inline const char* toString(ControlState state) {
  return state == ControlState::on ? "on" : "off";
}

// An element of a window's content, made by the interface resource and owned by its window.
// A group (a stack view holding other controls) is a plain view. Main thread only.
class View {
 public:
  virtual ~View() = default;
  virtual bool isHidden() const = 0;
  virtual void setHidden(bool hidden) = 0;
  // Its bounds' size.
  virtual ViewSize size() const = 0;
  // The window it is in; none when it is in none.
  virtual Window* window() = 0;
};

class TextField : public View {
 public:
  virtual std::string text() const = 0;
  virtual void setText(std::string text) = 0;
};

// A push button, a toolbar item or (below) a check box. Its action is the one the interface
// resource names; the window controller's action handler receives it.
class Button : public View {
 public:
  virtual std::string title() const = 0;
  virtual void setTitle(std::string title) = 0;
};

// Pressing a check box flips its state, then sends its action.
class CheckBox : public Button {
 public:
  virtual ControlState state() const = 0;
  virtual void setState(ControlState state) = 0;
  // Ties the state to an outside switch: the box shows `read()` now and calls `write` with every
  // state the user gives it, instead of sending an action.
  virtual void bindValue(std::function<bool()> read, std::function<void(bool)> write) = 0;
};

// A pop-up list whose entries are the entries of its menu.
class PopUpButton : public View {
 public:
  virtual Menu& menu() = 0;
  // None when nothing is selected.
  virtual MenuEntry* selectedItem() = 0;
  // An entry of its menu.
  virtual void selectItem(MenuEntry& entry) = 0;
};

}  // namespace tavrin::platform
