#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Menus.h"
#include "Platform/Views.h"
#include "Platform/sim/SimInterfaceResources.h"
#include "Platform/sim/SimRecorder.h"

namespace tavrin::sim {

// What every simulated element keeps besides its port: its outlet, its action, and whether code
// has reached it through its port (only such elements appear in `controls` records).
class SimElement {
 public:
  explicit SimElement(const SimElementDescription& layout) : description_(layout) {}
  virtual ~SimElement() = default;
  const std::string& outlet() const { return description_.outlet; }
  const std::optional<std::string>& action() const { return description_.action; }
  bool popsUpMenu() const { return description_.popsUpMenu; }
  bool touched() const { return touched_; }
  // Its part of a `controls` record: what applies of `hidden`, `selected`, `state`, `text`,
  // `title`, keys sorted.
  virtual Json describe() const = 0;
  virtual bool hiddenForUser() const = 0;

 protected:
  void touch() const { touched_ = true; }
  const SimElementDescription description_;

 private:
  mutable bool touched_ = false;
};

template <class Port>
class SimViewBase : public Port, public SimElement {
 public:
  SimViewBase(const SimElementDescription& layout, platform::Window* window)
      : SimElement(layout), hidden_(layout.hidden), window_(window) {}
  bool isHidden() const override {
    touch();
    return hidden_;
  }
  void setHidden(bool hidden) override {
    touch();
    hidden_ = hidden;
  }
  platform::ViewSize size() const override {
    touch();
    return description_.size;
  }
  platform::Window* window() override {
    touch();
    return window_;
  }
  bool hiddenForUser() const override { return hidden_; }
  Json describe() const override { return Json{{"hidden", hidden_}}; }

 protected:
  bool hidden_;
  platform::Window* const window_;
};

// Groups and image views.
using SimPlainView = SimViewBase<platform::View>;

class SimTextField : public SimViewBase<platform::TextField> {
 public:
  SimTextField(const SimElementDescription& layout, platform::Window* window)
      : SimViewBase(layout, window), text_(layout.text) {}
  std::string text() const override {
    touch();
    return text_;
  }
  void setText(std::string text) override {
    touch();
    text_ = std::move(text);
  }
  Json describe() const override { return Json{{"hidden", hidden_}, {"text", text_}}; }

 private:
  std::string text_;
};

template <class Port>
class SimTitled : public SimViewBase<Port> {
 public:
  SimTitled(const SimElementDescription& layout, platform::Window* window)
      : SimViewBase<Port>(layout, window), title_(layout.text) {}
  std::string title() const override {
    this->touch();
    return title_;
  }
  void setTitle(std::string title) override {
    this->touch();
    title_ = std::move(title);
  }
  Json describe() const override { return Json{{"hidden", this->hidden_}, {"title", title_}}; }

 protected:
  std::string title_;
};

using SimButton = SimTitled<platform::Button>;

class SimCheckBox : public SimTitled<platform::CheckBox> {
 public:
  SimCheckBox(const SimElementDescription& layout, platform::Window* window)
      : SimTitled(layout, window),
        state_(layout.checked ? platform::ControlState::on : platform::ControlState::off) {}
  platform::ControlState state() const override {
    touch();
    return state_;
  }
  void setState(platform::ControlState state) override {
    touch();
    state_ = state;
  }
  void bindValue(std::function<bool()> read, std::function<void(bool)> write) override;
  Json describe() const override;
  // The user's press: flips the state; true when a binding took the new state (no action then).
  bool flip();

 private:
  platform::ControlState state_;
  std::function<void(bool)> write_;
};

class SimMenu;

class SimMenuEntry : public platform::MenuEntry {
 public:
  SimMenuEntry(SimMenu& menu, const SimMenuEntryDescription& layout)
      : menu_(menu), description_(layout) {
    title_ = layout.title;
  }
  std::string title() const override;
  void setTitle(std::string title) override;
  void setTitleFont(platform::MenuFont font) override;
  platform::ControlState state() const override;
  void setState(platform::ControlState state) override;
  bool isHidden() const override;
  void setHidden(bool hidden) override;
  bool isEnabled() const override;
  void setEnabled(bool enabled) override;
  bool isSeparator() const override { return description_.separator; }
  std::optional<std::int64_t> representedObject() const override;
  void setRepresentedObject(std::optional<std::int64_t> value) override;
  bool hasImage() const override;
  void setImageSize(platform::ViewSize size) override;
  platform::Menu* menu() override;

  const std::optional<std::string>& outlet() const { return description_.outlet; }
  const std::optional<std::string>& action() const { return description_.action; }
  bool selectedInResource() const { return description_.selected; }
  bool touched() const { return touched_; }
  bool hiddenForUser() const { return hidden_; }
  bool enabledForUser() const { return enabled_; }
  platform::MenuFont font() const { return font_; }
  std::optional<platform::ViewSize> imageSize() const { return imageSize_; }
  // {title, state, hidden}, as menus and `controls` print an entry.
  Json describe() const;
  SimMenu& simMenu() { return menu_; }

 private:
  void touch() const { touched_ = true; }

  SimMenu& menu_;
  const SimMenuEntryDescription description_;
  std::string title_;
  platform::MenuFont font_ = platform::MenuFont::standard;
  platform::ControlState state_ = platform::ControlState::off;
  bool hidden_ = false;
  bool enabled_ = true;
  std::optional<std::int64_t> represented_;
  std::optional<platform::ViewSize> imageSize_;
  mutable bool touched_ = false;
};

// A menu of a resource, or one made by code. Opening it runs its will-open handler, then prints
// `menu` {op: open, id, entries}; closing prints {op: close, id}; popping it up prints
// {op: popUp, id, at} first. `id` is its trace name: "main", "unauthorized", its identifier, or
// its outlet.
class SimMenu : public platform::Menu {
 public:
  SimMenu(SimRecorder& recorder, std::string traceName, std::optional<std::string> identifier,
          bool madeByCode);
  SimMenu(SimRecorder& recorder, const SimMenuDescription& layout);
  // Its entries point back at it.
  SimMenu(const SimMenu&) = delete;
  SimMenu& operator=(const SimMenu&) = delete;

  std::optional<std::string> identifier() const override { return identifier_; }
  std::vector<platform::MenuEntry*> entries() override;
  platform::MenuEntry& addEntry(std::string title) override;
  void addSeparator() override;
  void setAutoenablesItems(bool autoenables) override { autoenables_ = autoenables; }
  void setWillOpenHandler(std::function<void(platform::Menu&)> handler) override {
    willOpen_ = std::move(handler);
  }
  void popUp(platform::ViewPoint location, platform::View& view) override;

  const std::string& traceName() const { return traceName_; }
  bool autoenablesItems() const { return autoenables_; }
  // The user opens and closes it.
  void open();
  void close();
  std::deque<SimMenuEntry>& simEntries() { return entries_; }
  SimMenuEntry* entryWithOutlet(std::string_view outlet);
  SimMenuEntry* entryWithAction(std::string_view action);

 private:
  Json entriesRecord() const;

  SimRecorder& recorder_;
  const std::string traceName_;
  const std::optional<std::string> identifier_;
  const bool madeByCode_;
  bool autoenables_ = true;
  std::function<void(platform::Menu&)> willOpen_;
  std::deque<SimMenuEntry> entries_;  // stable addresses
};

class SimPopUpButton : public SimViewBase<platform::PopUpButton> {
 public:
  SimPopUpButton(const SimElementDescription& layout, platform::Window* window,
                 SimRecorder& recorder, const SimMenuDescription* menu);
  platform::Menu& menu() override;
  platform::MenuEntry* selectedItem() override;
  void selectItem(platform::MenuEntry& entry) override;
  Json describe() const override;
  SimMenu& simMenu() { return menu_; }
  // The user's choice, without touching.
  void choose(SimMenuEntry& entry) { selected_ = &entry; }

 private:
  SimMenu menu_;
  SimMenuEntry* selected_ = nullptr;
};

// The menus of one resource. Choosing an entry sends its action to the handler.
class SimMenuResource : public platform::MenuResource {
 public:
  SimMenuResource(SimRecorder& recorder, const std::vector<SimMenuDescription>& descriptions);
  platform::Menu* menu(std::string_view outlet) override;
  platform::MenuEntry* entry(std::string_view outlet) override;
  void setActionHandler(ActionHandler handler) override { handler_ = std::move(handler); }

  // The menu with that trace name; none when there is none.
  SimMenu* menuNamed(std::string_view traceName);
  // The first entry with that action, looking in `first` before the other menus.
  SimMenuEntry* entryWithAction(std::string_view action, SimMenu* first);
  void sendAction(SimMenuEntry& entry);

 private:
  struct Named {
    std::string outlet;
    std::unique_ptr<SimMenu> menu;
  };
  std::vector<Named> menus_;
  ActionHandler handler_;
};

}  // namespace tavrin::sim
