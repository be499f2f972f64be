/*
 * Drives the menu-bar application from a trace: launching puts the process arguments in place and
 * creates the delegate, and later actions are checked, looked up on the simulated machine and
 * carried out as a user's hand would. The action names and fields offered to the trace reader are
 * the same strings that the dispatcher compares, so both must change together. Apart from
 * answering an alert, an action needs a launch before it. An action that cannot be carried out,
 * such as one on a closed window, raises std::invalid_argument. The known setting keys are
 * gathered once, at construction, by letting a short-lived settings catalogue read from a
 * recording store.
 */
#include "TavrinSim/ApplicationHost.h"

#include <stdexcept>

#include "Tavrin/AppDelegate.h"
#include "Tavrin/settings/SettingsCatalogue.h"

namespace tavrin {
namespace {

// An empty store that notes every key read from it: the settings catalogue reads each of its keys
// once when it is made.
class KeyNotingStore : public platform::SettingsStore {
 public:
  // Holds only a reference, so the set must outlive the store.
  explicit KeyNotingStore(std::set<std::string, std::less<>>& keys) : keys_(keys) {}
  bool boolForKey(std::string_view key) const override {
    note(key);
    return false;
  }
  std::int64_t integerForKey(std::string_view key) const override {
    note(key);
    return 0;
  }
  float floatForKey(std::string_view key) const override {
    note(key);
    return 0.0f;
  }
  std::optional<std::string> stringForKey(std::string_view key) const override {
    note(key);
    return std::nullopt;
  }
  // Writes are dropped and their keys are not noted; only the four typed reads above add to the
  // set.
  void setBool(std::string_view, bool) override {}
  void setInteger(std::string_view, std::int64_t) override {}
  void setFloat(std::string_view, float) override {}
  void setObject(std::string_view, const std::optional<platform::SettingsValue>&) override {}
  std::optional<platform::SettingsDictionary> domain(std::string_view) const override {
    return std::nullopt;
  }
  std::optional<std::string> unreadableAtStart() const override { return std::nullopt; }

 private:
  // Const, like the reads that call it, yet able to insert, because the set is reached through a
  // reference. The key is copied into an owned string, and a key read twice leaves one entry.
  void note(std::string_view key) const { keys_.emplace(key); }
  std::set<std::string, std::less<>>& keys_;
};

}  // namespace

// The three locals exist only to fill `settingKeys_`. They go in reverse order at the end of the
// body, so the catalogue is destroyed before the notification centre and the store it was given.
ApplicationHost::ApplicationHost(sim::SimMachine& machine) : machine_(machine) {
  KeyNotingStore store(settingKeys_);
  platform::NotificationCenter notifications(machine_.dispatch());
  const SettingsCatalogue catalogue(store, notifications);
}

// The set's transparent comparison lets a string_view be looked up without building a std::string
// first.
bool ApplicationHost::hasSettingKey(std::string_view key) const {
  return settingKeys_.find(key) != settingKeys_.end();
}

// Defined here and not in the header, where AppDelegate is only declared: destroying the
// unique_ptr needs the complete type.
ApplicationHost::~ApplicationHost() = default;

// The arguments, with the executable's path in front as in a real process, are set before the
// delegate is made, so that it can find them from its constructor on. On a second launch the new
// delegate is constructed while the earlier one still exists; the assignment then destroys the
// earlier one.
void ApplicationHost::launch(const std::vector<std::string>& args) {
  std::vector<std::string> arguments = {machine_.bundleInfo().bundlePath() +
                                        "/Contents/MacOS/Tavrin"};
  arguments.insert(arguments.end(), args.begin(), args.end());
  machine_.simProcesses().setArguments(std::move(arguments));
  appDelegate_ = std::make_unique<AppDelegate>(machine_);
  appDelegate_->applicationDidFinishLaunching();
}

void ApplicationHost::describeUiActions(sim::TraceReader& reader) {
  // The button that answers the sheet showing, or the modal alert that comes next.
  reader.allowUiAction("alert", {{"button", "text"}});
  // The user's hand on a window: its close button, its minimize button, one of its buttons, an
  // entry of one of its pop-ups, its menu button.
  reader.allowUiAction("closeWindow", {{"id", "text"}});
  reader.allowUiAction("miniaturizeWindow", {{"id", "text"}});
  reader.allowUiAction("deminiaturizeWindow", {{"id", "text"}});
  reader.allowUiAction("pressButton", {{"id", "text"}, {"outlet", "text"}});
  reader.allowUiAction("selectItem", {{"id", "text"}, {"outlet", "text"}, {"item", "textOrNull"}});
  reader.allowUiAction("popUp", {{"id", "text"}});
  // The status item clicked, a status-menu entry chosen by its action's name, the application
  // opened again.
  reader.allowUiAction("clickStatusItem", {});
  reader.allowUiAction("menu", {{"item", "text"}});
  reader.allowUiAction("reopen", {});
  // The advanced menu's "Show Touch Viewer"; the close and minimize buttons of a device's viewer
  // window.
  reader.allowUiAction("showViewer", {});
  reader.allowUiAction("closeViewer", {{"device", "integer"}});
  reader.allowUiAction("miniaturizeViewer", {{"device", "integer"}});
}

void ApplicationHost::ui(const sim::Json& action) {
  const std::string name = action["do"].get<std::string>();
  // Fetches a required text field and names it in the error when it is absent, for example
  // "`ui.id` is missing".
  const auto text = [&action](const char* field) {
    if (!action.contains(field))
      throw std::invalid_argument(std::string("`ui.") + field + "` is missing");
    return action[field].get<std::string>();
  };
  if (name == "alert") {
    // With no sheet showing it is chosen ahead for the modal alert that comes next, which may
    // come at launch.
    machine_.simDialogs().answerAlert(text("button"));
    return;
  }
  if (!appDelegate_) throw std::invalid_argument("`ui` " + name + " before `launch`");
  sim::SimApplication& application = machine_.simApplication();
  // Builds the exception without throwing it, so that the `throw` stays visible at each place of
  // use.
  const auto notOpen = [](const std::string& what) {
    return std::invalid_argument(what + " is not open");
  };
  if (name == "closeWindow") {
    if (!application.pressCloseButton(text("id"))) throw notOpen("window " + text("id"));
  } else if (name == "miniaturizeWindow") {
    if (!application.miniaturizeWindow(text("id"))) throw notOpen("window " + text("id"));
  } else if (name == "deminiaturizeWindow") {
    sim::SimWindowController* window = application.window(text("id"));
    // A window that is unknown, not visible or not miniaturized is refused, so a trace cannot
    // restore what was never put away.
    if (window == nullptr || !window->isVisible() || !window->isMiniaturized()) {
      throw std::invalid_argument("window " + text("id") + " is not miniaturized");
    }
    window->deminiaturize();
  } else if (name == "pressButton") {
    application.openWindow(text("id")).pressButton(text("outlet"));
  } else if (name == "selectItem") {
    // Absent and null differ here: an absent item is an error, while null is passed on as no item.
    if (!action.contains("item")) throw std::invalid_argument("`ui.item` is missing");
    const sim::Json& item = action["item"];
    application.openWindow(text("id"))
        .selectItem(text("outlet"), item.is_null()
                                        ? std::nullopt
                                        : std::optional<std::string>(item.get<std::string>()));
  } else if (name == "popUp") {
    application.openWindow(text("id")).pressMenuButton();
  } else if (name == "clickStatusItem") {
    sim::SimStatusBarItem* item = machine_.simStatusBar().item();
    if (item == nullptr) throw std::invalid_argument("there is no status item");
    item->click();
  } else if (name == "menu") {
    menu(text("item"));
  } else if (name == "reopen") {
    appDelegate_->applicationShouldHandleReopen();
  } else if (name == "showViewer") {
    appDelegate_->showViewer();
  } else if (name == "closeViewer") {
    if (!action.contains("device")) throw std::invalid_argument("`ui.device` is missing");
    // The trace gives the device as an integer, but viewer windows are looked up by text: 7
    // becomes "7".
    const std::string device = std::to_string(action["device"].get<std::int64_t>());
    if (!machine_.simViewerWindows().closeWindow(device)) {
      throw notOpen("the viewer window of device " + device);
    }
  } else if (name == "miniaturizeViewer") {
    if (!action.contains("device")) throw std::invalid_argument("`ui.device` is missing");
    const std::string device = std::to_string(action["device"].get<std::int64_t>());
    if (!machine_.simViewerWindows().miniaturizeWindow(device)) {
      throw notOpen("the viewer window of device " + device);
    }
  }
}

// Chooses a menu entry by its action's name, going through the opening and closing of its menu as
// a user's choice would.
void ApplicationHost::menu(const std::string& action) {
  sim::SimMenuResource& menus = machine_.simApplication().simMenus("Main");
  const sim::SimStatusBarItem* item = machine_.simStatusBar().item();
  // The attached menu is searched first: both status menus have a quit entry.
  sim::SimMenuEntry* entry =
      menus.entryWithAction(action, item != nullptr ? item->attached() : nullptr);
  if (entry == nullptr) throw std::invalid_argument("no menu entry has the action " + action);
  sim::SimMenu& menu = entry->simMenu();
  // The hidden state is tested after the menu has been opened and closed, so anything that opening
  // changes in the entry counts. The action is sent last, with the menu closed again.
  menu.open();
  menu.close();
  if (entry->hiddenForUser()) {
    throw std::invalid_argument("the menu entry " + action + " is hidden");
  }
  menus.sendAction(*entry);
}

}  // namespace tavrin
