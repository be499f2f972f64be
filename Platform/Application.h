#pragma once

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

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

// The controller of a window made from an interface resource, with the elements of its content
// view, which the resource lays out and names (its outlets). Texts not set here stay the
// resource's own.
class WindowController {
 public:
  virtual ~WindowController() = default;
  // The identifier it was instantiated by.
  virtual const std::string& identifier() const = 0;
  virtual Window& window() = 0;
  virtual void showWindow() = 0;
  virtual void close() = 0;

  virtual void setElementText(std::string_view outlet, std::string text) = 0;
  virtual void setElementHidden(std::string_view outlet, bool hidden) = 0;
  // The action of a button of the content view.
  virtual void setElementAction(std::string_view outlet, std::function<void()> action) = 0;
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
  virtual void activateIgnoringOtherApps() = 0;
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
