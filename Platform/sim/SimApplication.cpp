/*
 * Plays an application's windows, controls and menus in memory and emits records of what happens
 * instead of drawing. Program code reaches elements through typed lookups by outlet and installs
 * one action handler per window. The simulated user's presses and choices first check that the
 * window is open, then send the element's action to that handler and finally record the controls,
 * so the record shows what the handler changed. The application object builds controllers from
 * interface layouts, keeps them to the end and finds them again by identifier for the user's
 * actions.
 */
#include "Platform/sim/SimApplication.h"

#include <stdexcept>

namespace tavrin::sim {
namespace {

std::unique_ptr<SimElement> makeElement(const SimElementDescription& layout,
                                        platform::Window* window, SimRecorder& recorder,
                                        SimInterfaceResources& resources,
                                        std::string_view resource) {
  switch (layout.kind) {
    case SimElementKind::view:
    case SimElementKind::imageView:
      return std::make_unique<SimPlainView>(layout, window);
    case SimElementKind::textField:
      return std::make_unique<SimTextField>(layout, window);
    case SimElementKind::button:
      return std::make_unique<SimButton>(layout, window);
    case SimElementKind::checkBox:
      return std::make_unique<SimCheckBox>(layout, window);
    // The one kind that needs more than its layout: its menu is looked up in the resource, and a
    // layout that names none passes null.
    case SimElementKind::popUpButton:
      return std::make_unique<SimPopUpButton>(
          layout, window, recorder, layout.menu ? resources.menu(resource, *layout.menu) : nullptr);
  }
  return nullptr;
}

}  // namespace

SimWindowController::SimWindowController(SimRecorder& recorder, SimInterfaceResources& resources,
                                         std::string_view resource, std::string identifier,
                                         const SimWindowDescription* layout)
    : recorder_(recorder), identifier_(std::move(identifier)) {
  // Without a layout the window has no elements: lookups by outlet give null, and a press on an
  // outlet throws.
  if (layout == nullptr) return;
  for (const SimElementDescription& element : layout->elements) {
    auto made = makeElement(element, this, recorder, resources, resource);
    // Kept in a second list because menus and their entries are searched through the pop-ups. The
    // list only borrows the pointer; elements_ owns the element.
    if (auto* popUp = dynamic_cast<SimPopUpButton*>(made.get())) popUps_.push_back(popUp);
    elements_[element.outlet] = std::move(made);
  }
}

void SimWindowController::showWindow() {
  // The flag outlives close(), so opening the window again prints only the `show` record.
  if (!shownOnce_) {
    shownOnce_ = true;
    recordControls();
  }
  visible_ = true;
  record("show");
}

// Closing a window that is not visible prints nothing. Clearing the miniaturized state lets a
// later showing bring the window back open.
void SimWindowController::close() {
  if (!visible_) return;
  visible_ = false;
  miniaturized_ = false;
  record("close");
}

// Gives null both for an unknown outlet and for an element that does not implement the asked port,
// so a caller cannot tell the two apart. The cast goes sideways, from the element base to the port
// interface, and is checked at run time.
template <class Port>
Port* SimWindowController::find(std::string_view outlet) {
  const auto found = elements_.find(outlet);
  return found == elements_.end() ? nullptr : dynamic_cast<Port*>(found->second.get());
}

platform::View* SimWindowController::view(std::string_view outlet) {
  return find<platform::View>(outlet);
}
platform::TextField* SimWindowController::textField(std::string_view outlet) {
  return find<platform::TextField>(outlet);
}
platform::Button* SimWindowController::button(std::string_view outlet) {
  return find<platform::Button>(outlet);
}
platform::CheckBox* SimWindowController::checkBox(std::string_view outlet) {
  return find<platform::CheckBox>(outlet);
}
platform::PopUpButton* SimWindowController::popUpButton(std::string_view outlet) {
  return find<platform::PopUpButton>(outlet);
}

// Menus are not in elements_: they are matched by the trace name of each pop-up's menu, not by the
// outlet of the pop-up that holds them.
platform::Menu* SimWindowController::menu(std::string_view outlet) {
  for (SimPopUpButton* popUp : popUps_) {
    if (popUp->simMenu().traceName() == outlet) return &popUp->simMenu();
  }
  return nullptr;
}

// Entries are searched pop-up by pop-up in layout order, so the first menu that knows the outlet
// wins.
platform::MenuEntry* SimWindowController::menuEntry(std::string_view outlet) {
  for (SimPopUpButton* popUp : popUps_) {
    if (SimMenuEntry* entry = popUp->simMenu().entryWithOutlet(outlet)) return entry;
  }
  return nullptr;
}

void SimWindowController::deminiaturize() {
  if (!miniaturized_) return;
  miniaturized_ = false;
  record("deminiaturize");
}

// The window stays visible_ while miniaturized; code that needs it open has to test both flags, as
// requireOpen does.
bool SimWindowController::miniaturize() {
  if (!visible_ || miniaturized_) return false;
  miniaturized_ = true;
  record("miniaturize");
  return true;
}

// With an action installed the window does not close by itself: the action has to call close() if
// it wants that. The result is true in both cases, since it tells that the press took place.
// Visibility is the only condition, so the press also works on a miniaturized window.
bool SimWindowController::pressCloseButton() {
  if (!visible_) return false;
  if (!closeAction_) {
    close();
    return true;
  }
  const std::function<void()> action = closeAction_;  // the action may replace itself
  action();
  return true;
}

void SimWindowController::requireOpen() const {
  if (!visible_ || miniaturized_) {
    throw std::invalid_argument("window " + identifier_ + " is not open");
  }
}

// The gate for actions aimed at an outlet. The checks run from the window to the element, so the
// message names the first obstacle: not open, no such outlet, or hidden.
SimElement& SimWindowController::userElement(std::string_view outlet) {
  requireOpen();
  const auto found = elements_.find(outlet);
  if (found == elements_.end()) {
    throw std::invalid_argument("window " + identifier_ + " has no outlet " + std::string(outlet));
  }
  if (found->second->hiddenForUser()) {
    throw std::invalid_argument("outlet " + std::string(outlet) + " of window " + identifier_ +
                                " is hidden");
  }
  return *found->second;
}

// An element without an action, or a window without a handler, is passed over silently; the press
// still counts and the caller goes on to record the controls.
void SimWindowController::send(SimElement& element) {
  if (!actionHandler_ || !element.action()) return;
  platform::View* sender = dynamic_cast<platform::View*>(&element);
  const ActionHandler handler = actionHandler_;  // the action may replace it
  handler(*element.action(), *sender);
}

void SimWindowController::pressButton(std::string_view outlet) {
  SimElement& element = userElement(outlet);
  if (dynamic_cast<platform::Button*>(&element) == nullptr) {
    throw std::invalid_argument("outlet " + std::string(outlet) + " of window " + identifier_ +
                                " is no button");
  }
  auto* checkBox = dynamic_cast<SimCheckBox*>(&element);
  // When flip() returns true the press is finished and no action is sent. Plain buttons, and check
  // boxes whose flip() returns false, go through the handler.
  const bool bound = checkBox != nullptr && checkBox->flip();
  if (!bound) send(element);
  // Recorded last, to include what the handler changed, and also when no action was sent.
  recordControls();
}

void SimWindowController::selectItem(std::string_view popUpOutlet,
                                     const std::optional<std::string>& entryOutlet) {
  SimElement& element = userElement(popUpOutlet);
  auto* popUp = dynamic_cast<SimPopUpButton*>(&element);
  if (popUp == nullptr) {
    throw std::invalid_argument("outlet " + std::string(popUpOutlet) + " of window " + identifier_ +
                                " is no pop-up button");
  }
  SimMenuEntry* chosen = nullptr;
  for (SimMenuEntry& entry : popUp->simMenu().simEntries()) {
    // Both sides are optionals, so an empty `entryOutlet` matches the entry that has no outlet.
    // Separators are skipped so that they cannot be taken for it. The loop does not stop at a
    // match: the last one counts.
    if (!entry.isSeparator() && entry.outlet() == entryOutlet) chosen = &entry;
  }
  if (chosen == nullptr) {
    throw std::invalid_argument("pop-up " + std::string(popUpOutlet) + " has no entry " +
                                (entryOutlet ? *entryOutlet : std::string("without a gesture")));
  }
  // The choice is made before the action goes out, and the sender is the pop-up, not the entry.
  popUp->choose(*chosen);
  send(element);
  recordControls();
}

void SimWindowController::pressMenuButton() {
  requireOpen();
  // The map is ordered by outlet name, so with several marked elements the first by name is
  // pressed.
  for (auto& [outlet, element] : elements_) {
    if (!element->popsUpMenu()) continue;
    send(*element);
    recordControls();
    return;
  }
  throw std::invalid_argument("window " + identifier_ + " has no menu button");
}

void SimWindowController::recordControls() {
  // Gathers elements and pop-up entries in one map, which sorts them by outlet whatever their
  // order in the layout. An entry that shares its outlet with an element replaces the element's
  // value.
  std::map<std::string, Json> outlets;
  for (const auto& [outlet, element] : elements_) {
    if (element->touched()) outlets[outlet] = element->describe();
  }
  for (SimPopUpButton* popUp : popUps_) {
    for (const SimMenuEntry& entry : popUp->simMenu().simEntries()) {
      if (!entry.outlet() || !entry.touched()) continue;
      // Only two fields of an entry's description go into the record.
      Json described = entry.describe();
      outlets[*entry.outlet()] =
          Json{{"hidden", described["hidden"]}, {"title", described["title"]}};
    }
  }
  // Starts as an object, so that a window with nothing touched prints an empty object and not
  // null.
  Json record = Json::object();
  for (auto& [outlet, value] : outlets) record[outlet] = std::move(value);
  recorder_.emit("controls", Json{{"id", identifier_}, {"outlets", std::move(record)}});
}

void SimWindowController::record(const char* op) {
  recorder_.emit("window", Json{{"op", op}, {"id", identifier_}});
}

SimApplication::SimApplication(SimRecorder& recorder, SimInterfaceResources& resources)
    : recorder_(recorder),
      resources_(resources),
      available_{{"Main", "AccessibilityWindowController"},
                 {"Main", "PrefsWindowController"},
                 {"Main", "ViewerWindowController"},
                 {"About", "AboutWindowController"}} {}

platform::WindowController* SimApplication::instantiateController(std::string_view resource,
                                                                  std::string_view identifier) {
  // Two separate reasons give null: the controller is not among the available ones, or the
  // resources hold no layout for it.
  if (!hasController(resource, identifier)) return nullptr;
  const SimWindowDescription* layout = resources_.window(resource, identifier);
  if (layout == nullptr) return nullptr;
  // Each call makes a new controller, even for an identifier already in use; window() chooses
  // among them. The list keeps earlier pointers valid as it grows.
  return &controllers_.emplace_back(recorder_, resources_, resource, std::string(identifier),
                                    layout);
}

SimMenuResource& SimApplication::simMenus(std::string_view resource) {
  auto found = menus_.find(resource);
  // Later calls return the same object, so changes made to a menu are kept. A resource without
  // menus gets an object here too; menus() tests for that case first.
  if (found == menus_.end()) {
    found = menus_
                .emplace(std::string(resource),
                         std::make_unique<SimMenuResource>(recorder_, resources_.menus(resource)))
                .first;
  }
  return *found->second;
}

platform::MenuResource* SimApplication::menus(std::string_view resource) {
  if (resources_.menus(resource).empty()) return nullptr;
  return &simMenus(resource);
}

std::unique_ptr<platform::Menu> SimApplication::makeMenu(std::string identifier) {
  // Copied first because `identifier` is moved from in the next statement.
  std::string traceName = identifier;
  return std::make_unique<SimMenu>(recorder_, std::move(traceName), std::move(identifier), true);
}

void SimApplication::activateIgnoringOtherApps() {
  ++activations_;
  recorder_.emit("activate", Json{{"ignoringOtherApps", true}});
}

void SimApplication::copyToPasteboard(const std::string& text) {
  recorder_.emit("pasteboard", Json{{"text", text}});
}

void SimApplication::terminateProcess(std::optional<int> exitStatus) {
  // Recorded before the throw, which leaves the function. A missing status prints null and so
  // stays distinct from status 0.
  recorder_.emit("terminate", Json{{"status", exitStatus ? Json(*exitStatus) : Json(nullptr)}});
  // Terminated does not derive from std::exception, so a handler for that type lets it pass.
  throw Terminated{exitStatus};
}

SimWindowController* SimApplication::window(std::string_view identifier) {
  SimWindowController* newest = nullptr;
  // Walks from the newest to the oldest. With an older window on screen and a newer one closed,
  // the closed one is only remembered and the older is returned; with both closed, the newer is.
  for (auto it = controllers_.rbegin(); it != controllers_.rend(); ++it) {
    if (it->identifier() != identifier) continue;
    if (it->isVisible()) return &*it;
    if (newest == nullptr) newest = &*it;
  }
  return newest;
}

SimWindowController& SimApplication::openWindow(std::string_view identifier) {
  SimWindowController* found = window(identifier);
  // Stricter than window(), which also returns closed and miniaturized ones.
  if (found == nullptr || !found->isVisible() || found->isMiniaturized()) {
    throw std::invalid_argument("window " + std::string(identifier) + " is not open");
  }
  return *found;
}

bool SimApplication::miniaturizeWindow(std::string_view identifier) {
  SimWindowController* controller = window(identifier);
  return controller != nullptr && controller->miniaturize();
}

bool SimApplication::pressCloseButton(std::string_view identifier) {
  SimWindowController* controller = window(identifier);
  return controller != nullptr && controller->pressCloseButton();
}

}  // namespace tavrin::sim
