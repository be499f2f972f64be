#pragma once

#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "Platform/Application.h"
#include "Platform/sim/SimInterfaceResources.h"
#include "Platform/sim/SimRecorder.h"
#include "Platform/sim/SimViews.h"

namespace tavrin::sim {

// Thrown by the simulated application's `terminate` after the `terminate` record: it unwinds
// whatever ran, and the trace runner that catches it runs nothing more.
struct Terminated {
  std::optional<int> status;
};

// A window and its controller in one, with the elements its interface resource describes.
// Showing, closing, miniaturizing and deminiaturizing print `window` records {op, id}. The first
// showing prints `controls` first: the view set-up is done by then.
//
// The user's actions on it throw std::invalid_argument naming what is wrong when the window is
// not open or has no such element: a trace aimed at something that is not there ends the run.
class SimWindowController : public platform::WindowController, public platform::Window {
 public:
  SimWindowController(SimRecorder& recorder, SimInterfaceResources& resources,
                      std::string_view resource, std::string identifier,
                      const SimWindowDescription* layout);

  // WindowController
  const std::string& identifier() const override { return identifier_; }
  platform::Window& window() override { return *this; }
  void showWindow() override;
  void close() override;
  platform::View* view(std::string_view outlet) override;
  platform::TextField* textField(std::string_view outlet) override;
  platform::Button* button(std::string_view outlet) override;
  platform::CheckBox* checkBox(std::string_view outlet) override;
  platform::PopUpButton* popUpButton(std::string_view outlet) override;
  platform::Menu* menu(std::string_view outlet) override;
  platform::MenuEntry* menuEntry(std::string_view outlet) override;
  void setActionHandler(ActionHandler handler) override { actionHandler_ = std::move(handler); }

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
  // A button or check box (which flips first); then `controls`.
  void pressButton(std::string_view outlet);
  // An entry of a pop-up by its outlet, or (none) the entry without one; then `controls`.
  void selectItem(std::string_view popUp, const std::optional<std::string>& entry);
  // The window's menu button (the element marked `popsUpMenu`); then `controls`.
  void pressMenuButton();

  bool isVisible() const { return visible_; }
  bool titlebarAppearsTransparent() const { return transparent_; }
  // Prints `controls` {id, outlets}: every element and pop-up entry code has reached.
  void recordControls();

 private:
  template <class Port>
  Port* find(std::string_view outlet);
  SimElement& userElement(std::string_view outlet);
  void requireOpen() const;
  void send(SimElement& element);
  void record(const char* op);

  SimRecorder& recorder_;
  const std::string identifier_;
  bool visible_ = false;  // shown and not closed; a miniaturized window is visible
  bool shownOnce_ = false;
  bool miniaturized_ = false;
  bool transparent_ = false;
  std::function<void()> closeAction_;
  ActionHandler actionHandler_;
  std::map<std::string, std::unique_ptr<SimElement>, std::less<>> elements_;
  std::vector<SimPopUpButton*> popUps_;
};

// The application object and the interface resources. The resources hold the controllers the
// application instantiates ("Main": the accessibility, preferences and viewer windows; "About":
// the About window) unless a test removes one. Activation prints `activate`. Termination prints
// `terminate` {status} and throws `Terminated`; every record after it is dropped.
class SimApplication : public platform::Application {
 public:
  SimApplication(SimRecorder& recorder, SimInterfaceResources& resources);

  platform::WindowController* instantiateController(std::string_view resource,
                                                    std::string_view identifier) override;
  platform::MenuResource* menus(std::string_view resource) override;
  std::unique_ptr<platform::Menu> makeMenu(std::string identifier) override;
  void activateIgnoringOtherApps() override;
  // Prints `pasteboard` {text}.
  void copyToPasteboard(const std::string& text) override;

  // The newest controller with that identifier that is on screen, else the newest one; none when
  // none was made.
  SimWindowController* window(std::string_view identifier);
  // The window the user acts on: throws std::invalid_argument when it is not open.
  SimWindowController& openWindow(std::string_view identifier);
  // `ui` actions on the window with that identifier; false when nothing happened.
  bool miniaturizeWindow(std::string_view identifier);
  bool pressCloseButton(std::string_view identifier);
  // The simulated menus of a resource, made on first use.
  SimMenuResource& simMenus(std::string_view resource);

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
  SimInterfaceResources& resources_;
  std::set<std::pair<std::string, std::string>, std::less<>> available_;
  std::list<SimWindowController> controllers_;  // stable addresses, kept until the end
  std::map<std::string, std::unique_ptr<SimMenuResource>, std::less<>> menus_;
  int activations_ = 0;
};

}  // namespace tavrin::sim
