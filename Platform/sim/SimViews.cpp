/*
 * Keeps simulated menus and controls in memory and turns what they hold into JSON trace records.
 * Port calls that read or change an element's title, state or visibility mark it as touched;
 * describing it, or finding it by outlet or action, does not. Opening a menu runs its will-open
 * handler before the entries are recorded, so the record shows what the handler changed. A chosen
 * entry is looked up by action across the menus of its resource and then sent to the one handler
 * set there.
 */
#include "Platform/sim/SimViews.h"

namespace tavrin::sim {
namespace {

// The two fixed names win even when the menu has an identifier. Any other menu goes by its
// identifier, or by its outlet when it has none.
std::string traceNameOf(const SimMenuDescription& layout) {
  if (layout.outlet == "mainStatusMenu") return "main";
  if (layout.outlet == "unauthorizedMenu") return "unauthorized";
  return layout.identifier.value_or(layout.outlet);
}

}  // namespace

// `read` must be callable and is called once, here; a later change of the source does not reach
// the box by itself. `write` is kept for `flip`.
void SimCheckBox::bindValue(std::function<bool()> read, std::function<void(bool)> write) {
  touch();
  state_ = read() ? platform::ControlState::on : platform::ControlState::off;
  write_ = std::move(write);
}

Json SimCheckBox::describe() const {
  return Json{{"hidden", hidden_}, {"state", toString(state_)}, {"title", title_}};
}

bool SimCheckBox::flip() {
  // Any state other than `on` turns to `on`.
  state_ = state_ == platform::ControlState::on ? platform::ControlState::off
                                                : platform::ControlState::on;
  // The state has changed even when this returns false, so an action sent afterwards finds the new
  // one.
  if (!write_) return false;
  write_(state_ == platform::ControlState::on);
  return true;
}

// Reading counts as reaching the entry just as writing does: a handler that only asks for the
// title still brings an entry with an outlet into a resource menu's record.
std::string SimMenuEntry::title() const {
  touch();
  return title_;
}
void SimMenuEntry::setTitle(std::string title) {
  touch();
  title_ = std::move(title);
}
void SimMenuEntry::setTitleFont(platform::MenuFont font) {
  touch();
  font_ = font;
}
platform::ControlState SimMenuEntry::state() const {
  touch();
  return state_;
}
void SimMenuEntry::setState(platform::ControlState state) {
  touch();
  state_ = state;
}
bool SimMenuEntry::isHidden() const {
  touch();
  return hidden_;
}
void SimMenuEntry::setHidden(bool hidden) {
  touch();
  hidden_ = hidden;
}
bool SimMenuEntry::isEnabled() const {
  touch();
  return enabled_;
}
void SimMenuEntry::setEnabled(bool enabled) {
  touch();
  enabled_ = enabled;
}
std::optional<std::int64_t> SimMenuEntry::representedObject() const {
  touch();
  return represented_;
}
void SimMenuEntry::setRepresentedObject(std::optional<std::int64_t> value) {
  touch();
  represented_ = value;
}
bool SimMenuEntry::hasImage() const {
  touch();
  return description_.hasImage;
}
void SimMenuEntry::setImageSize(platform::ViewSize size) {
  touch();
  // Without an image the size is dropped and `imageSize()` stays empty, though the entry is
  // touched all the same.
  if (description_.hasImage) imageSize_ = size;
}
platform::Menu* SimMenuEntry::menu() {
  return &menu_;
}

// Reads the fields directly, since `title()` and `state()` would mark the entry as touched merely
// by printing it.
Json SimMenuEntry::describe() const {
  return Json{{"title", title_}, {"state", toString(state_)}, {"hidden", hidden_}};
}

SimMenu::SimMenu(SimRecorder& recorder, std::string traceName,
                 std::optional<std::string> identifier, bool madeByCode)
    : recorder_(recorder),
      traceName_(std::move(traceName)),
      identifier_(std::move(identifier)),
      madeByCode_(madeByCode) {}

SimMenu::SimMenu(SimRecorder& recorder, const SimMenuDescription& layout)
    : SimMenu(recorder, traceNameOf(layout), layout.identifier, false) {
  for (const SimMenuEntryDescription& entry : layout.entries) entries_.emplace_back(*this, entry);
}

// The pointers stay valid while entries are added, because appending to a deque does not move its
// elements.
std::vector<platform::MenuEntry*> SimMenu::entries() {
  std::vector<platform::MenuEntry*> all;
  for (SimMenuEntry& entry : entries_) all.push_back(&entry);
  return all;
}

// Only the title is set, no outlet. A resource menu's record is keyed by outlet; that of a menu
// made by code lists the entry by title.
platform::MenuEntry& SimMenu::addEntry(std::string title) {
  SimMenuEntryDescription layout;
  layout.title = std::move(title);
  return entries_.emplace_back(*this, layout);
}

void SimMenu::addSeparator() {
  SimMenuEntryDescription layout;
  layout.separator = true;
  entries_.emplace_back(*this, layout);
}

void SimMenu::popUp(platform::ViewPoint location, platform::View&) {
  recorder_.emit("menu",
                 Json{{"op", "popUp"},
                      {"id", traceName_},
                      {"at", Json{{"x", jsonNumber(location.x)}, {"y", jsonNumber(location.y)}}}});
  // Opening and closing follow at once, so one call leaves three records, and the will-open
  // handler has finished when it returns.
  open();
  close();
}

void SimMenu::open() {
  // The handler may fill or change the menu, so it has to run before `entriesRecord()` is
  // evaluated.
  if (willOpen_) willOpen_(*this);
  recorder_.emit("menu", Json{{"op", "open"}, {"id", traceName_}, {"entries", entriesRecord()}});
}

void SimMenu::close() {
  recorder_.emit("menu", Json{{"op", "close"}, {"id", traceName_}});
}

// The first match wins. An entry without an outlet matches no text, not even an empty one.
SimMenuEntry* SimMenu::entryWithOutlet(std::string_view outlet) {
  for (SimMenuEntry& entry : entries_) {
    if (entry.outlet() == outlet) return &entry;
  }
  return nullptr;
}

SimMenuEntry* SimMenu::entryWithAction(std::string_view action) {
  for (SimMenuEntry& entry : entries_) {
    if (entry.action() == action) return &entry;
  }
  return nullptr;
}

Json SimMenu::entriesRecord() const {
  // A menu made by code lists its entries in order, touched or not, with separators. A resource
  // menu prints just the touched entries that have an outlet.
  if (madeByCode_) {
    Json list = Json::array();
    for (const SimMenuEntry& entry : entries_) {
      if (entry.isSeparator()) {
        list.push_back(Json{{"separator", true}});
      } else {
        list.push_back(
            Json{{"title", entry.describe()["title"]}, {"enabled", entry.enabledForUser()}});
      }
    }
    return list;
  }
  // Sorted by outlet; of two entries with the same outlet the later one is kept. The touched mark
  // is not reset, so an entry stays in the records of later openings.
  std::map<std::string, Json> touched;
  for (const SimMenuEntry& entry : entries_) {
    if (entry.outlet() && entry.touched()) touched[*entry.outlet()] = entry.describe();
  }
  Json map = Json::object();
  for (auto& [outlet, value] : touched) map[outlet] = std::move(value);
  return map;
}

// With a null `menu` the button gets an empty menu, named after `layout.menu` or else after the
// button's own outlet.
SimPopUpButton::SimPopUpButton(const SimElementDescription& layout, platform::Window* window,
                               SimRecorder& recorder, const SimMenuDescription* menu)
    : SimViewBase(layout, window),
      menu_(recorder, menu != nullptr
                          ? *menu
                          : SimMenuDescription{layout.menu.value_or(layout.outlet), {}, {}}) {
  // The last entry marked as selected wins; with none marked the selection stays null rather than
  // falling to the first entry.
  for (SimMenuEntry& entry : menu_.simEntries()) {
    if (entry.selectedInResource()) selected_ = &entry;
  }
}

platform::Menu& SimPopUpButton::menu() {
  touch();
  return menu_;
}

platform::MenuEntry* SimPopUpButton::selectedItem() {
  touch();
  return selected_;
}

void SimPopUpButton::selectItem(platform::MenuEntry& entry) {
  touch();
  // Matching by address finds the button's own entry without a cast, and an entry of another menu
  // leaves the selection as it was.
  for (SimMenuEntry& own : menu_.simEntries()) {
    if (&own == &entry) selected_ = &own;
  }
}

Json SimPopUpButton::describe() const {
  // A selected entry without an outlet prints null, the same as no selection.
  Json selected =
      selected_ != nullptr && selected_->outlet() ? Json(*selected_->outlet()) : Json(nullptr);
  return Json{{"hidden", hidden_}, {"selected", std::move(selected)}};
}

SimMenuResource::SimMenuResource(SimRecorder& recorder,
                                 const std::vector<SimMenuDescription>& descriptions) {
  for (const SimMenuDescription& layout : descriptions) {
    // Entries hold a reference to their menu, so each menu lives on the heap and keeps its address
    // when the vector grows.
    menus_.push_back({layout.outlet, std::make_unique<SimMenu>(recorder, layout)});
  }
}

platform::Menu* SimMenuResource::menu(std::string_view outlet) {
  for (Named& named : menus_) {
    if (named.outlet == outlet) return named.menu.get();
  }
  return nullptr;
}

platform::MenuEntry* SimMenuResource::entry(std::string_view outlet) {
  for (Named& named : menus_) {
    if (SimMenuEntry* found = named.menu->entryWithOutlet(outlet)) return found;
  }
  return nullptr;
}

SimMenu* SimMenuResource::menuNamed(std::string_view traceName) {
  for (Named& named : menus_) {
    if (named.menu->traceName() == traceName) return named.menu.get();
  }
  return nullptr;
}

// `first` lets the caller prefer one menu when several have the same action. It may be null, or a
// menu outside this resource.
SimMenuEntry* SimMenuResource::entryWithAction(std::string_view action, SimMenu* first) {
  if (first != nullptr) {
    if (SimMenuEntry* found = first->entryWithAction(action)) return found;
  }
  for (Named& named : menus_) {
    if (SimMenuEntry* found = named.menu->entryWithAction(action)) return found;
  }
  return nullptr;
}

void SimMenuResource::sendAction(SimMenuEntry& entry) {
  // An entry without an action, or a resource without a handler, does nothing. Enabled and hidden
  // are not consulted here.
  if (handler_ && entry.action()) handler_(*entry.action(), entry);
}

}  // namespace tavrin::sim
