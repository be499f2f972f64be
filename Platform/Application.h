#pragma once

#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Menus.h"
#include "Platform/Views.h"

namespace tavrin::platform {

// A window made from an interface resource.
class Window {
 public:
  virtual ~Window() = default;
  virtual bool isMiniaturized() const = 0;
  virtual void deminiaturize() = 0;
  virtual void setTitlebarAppearsTransparent(bool transparent) = 0;
  // What the standard close button does instead of closing the window.
  virtual void setCloseButtonAction(std::function<void()> action) = 0;
};

// The controller of a window made from an interface resource, with the elements of its window,
// which the resource lays out and names (its outlets). Texts not set here stay the resource's own.
class WindowController {
 public:
  // Every control's action, by the action name the resource gives it, with the control.
  using ActionHandler = std::function<void(std::string_view action, View& sender)>;

  virtual ~WindowController() = default;
  // The identifier it was instantiated by.
  virtual const std::string& identifier() const = 0;
  virtual Window& window() = 0;
  virtual void showWindow() = 0;
  virtual void close() = 0;

  // An element by its outlet name; none when the window has no element of that name and kind.
  // `view` finds any element (groups and image views have no other kind).
  virtual View* view(std::string_view outlet) = 0;
  virtual TextField* textField(std::string_view outlet) = 0;
  virtual Button* button(std::string_view outlet) = 0;
  virtual CheckBox* checkBox(std::string_view outlet) = 0;
  virtual PopUpButton* popUpButton(std::string_view outlet) = 0;
  // The menu of a pop-up button, and an entry of such a menu.
  virtual Menu* menu(std::string_view outlet) = 0;
  virtual MenuEntry* menuEntry(std::string_view outlet) = 0;
  // Replaces the handler; none drops it.
  virtual void setActionHandler(ActionHandler handler) = 0;
};

// The window system's application object. Main thread only.
class Application {
 public:
  virtual ~Application() = default;

  // Loads the interface resource and instantiates the controller with that identifier; none when
  // the resource has none or the object is no window controller. The platform keeps every
  // controller it made until the process ends.
  virtual WindowController* instantiateController(std::string_view resource,
                                                  std::string_view identifier) = 0;
  // The menus of the interface resource, loaded on first use and kept; none when it has none.
  virtual MenuResource* menus(std::string_view resource) = 0;
  // An empty menu, owned by the caller, with that identifier.
  virtual std::unique_ptr<Menu> makeMenu(std::string identifier) = 0;
  virtual void activateIgnoringOtherApps() = 0;
  // Puts the text on the clipboard for the user to paste.
  virtual void copyToPasteboard(const std::string& text) = 0;
  // Ends the process. Without a status the application terminates the ordinary way; with one the
  // process exits at once with it.
  [[noreturn]] void terminate(std::optional<int> exitStatus) {
    terminateProcess(exitStatus);
    std::abort();  // an implementation that came back broke its promise
  }

 protected:
  // Does not return: ends the process, or (the simulated machine) unwinds to its runner.
  virtual void terminateProcess(std::optional<int> exitStatus) = 0;
};

}  // namespace tavrin::platform
