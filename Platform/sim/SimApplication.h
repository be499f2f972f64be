#pragma once

#include <functional>
#include <list>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "Platform/Application.h"
#include "Platform/sim/SimRecorder.h"

namespace tavrin::sim {

// Thrown by the simulated application's `terminate` after the `terminate` record: it unwinds
// whatever ran, and the trace runner that catches it runs nothing more.
struct Terminated {
  std::optional<int> status;
};

// A window and its controller in one. Showing, closing, miniaturizing and deminiaturizing print
// `window` records {op, id}; texts, hidden elements and actions are kept for inspection only.
class SimWindowController : public platform::WindowController, public platform::Window {
 public:
  struct Element {
    std::optional<std::string> text;  // none: the resource's own
    bool hidden = false;
    std::function<void()> action;
  };

  SimWindowController(SimRecorder& recorder, std::string identifier)
      : recorder_(recorder), identifier_(std::move(identifier)) {}

  // WindowController
  const std::string& identifier() const override { return identifier_; }
  platform::Window& window() override { return *this; }
  void showWindow() override;
  void close() override;
  void setElementText(std::string_view outlet, std::string text) override;
  void setElementHidden(std::string_view outlet, bool hidden) override;
  void setElementAction(std::string_view outlet, std::function<void()> action) override;

  // Window
  bool isMiniaturized() const override { return miniaturized_; }
  void deminiaturize() override;
  void setTitlebarAppearsTransparent(bool transparent) override { transparent_ = transparent; }
  void setCloseButtonAction(std::function<void()> action) override {
    closeAction_ = std::move(action);
  }

  // User actions; false when the window is not on screen (or already miniaturized) and nothing
  // happened.
  bool miniaturize();
  // Runs the close button's action, or closes the window when it has none.
  bool pressCloseButton();
  bool pressButton(std::string_view outlet);

  bool isVisible() const { return visible_; }
  bool titlebarAppearsTransparent() const { return transparent_; }
  // The element as set up so far; a default element when nothing was set.
  Element element(std::string_view outlet) const;

 private:
  void record(const char* op);

  SimRecorder& recorder_;
  const std::string identifier_;
  bool visible_ = false;  // shown and not closed; a miniaturized window is visible
  bool miniaturized_ = false;
  bool transparent_ = false;
  std::function<void()> closeAction_;
  std::map<std::string, Element, std::less<>> elements_;
};

// The application object and the interface resources. The resources hold the controllers the
// application instantiates ("Main": the accessibility, preferences and viewer windows; "About":
// the About window) unless a test removes one. Termination prints `terminate` {status} and throws
// `Terminated`; every record after it is dropped.
class SimApplication : public platform::Application {
 public:
  explicit SimApplication(SimRecorder& recorder);

  platform::WindowController* instantiateController(std::string_view resource,
                                                    std::string_view identifier) override;
  void activateIgnoringOtherApps() override { ++activations_; }

  // The newest controller with that identifier that is on screen, else the newest one; none when
  // none was made.
  SimWindowController* window(std::string_view identifier);
  // `ui` actions on the window with that identifier; false when nothing happened.
  bool miniaturizeWindow(std::string_view identifier);
  bool pressCloseButton(std::string_view identifier);
  bool pressButton(std::string_view identifier, std::string_view outlet);

  int activationCount() const { return activations_; }
  bool hasController(std::string_view resource, std::string_view identifier) const {
    return available_.find(std::pair<std::string, std::string>(resource, identifier)) !=
           available_.end();
  }
  void removeController(const std::string& resource, const std::string& identifier) {
    available_.erase({resource, identifier});
  }

 protected:
  void terminateProcess(std::optional<int> exitStatus) override;

 private:
  SimRecorder& recorder_;
  std::set<std::pair<std::string, std::string>, std::less<>> available_;
  std::list<SimWindowController> controllers_;  // stable addresses, kept until the end
  int activations_ = 0;
};

}  // namespace tavrin::sim
