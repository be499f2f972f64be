#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Views.h"

namespace tavrin::platform {

enum class MenuFont { standard, smallSystem };

// One entry of a menu, owned by its menu. Main thread only.
class MenuEntry {
 public:
  virtual ~MenuEntry() = default;
  virtual std::string title() const = 0;
  virtual void setTitle(std::string title) = 0;
  virtual void setTitleFont(MenuFont font) = 0;
  virtual ControlState state() const = 0;
  virtual void setState(ControlState state) = 0;
  virtual bool isHidden() const = 0;
  virtual void setHidden(bool hidden) = 0;
  virtual bool isEnabled() const = 0;
  virtual void setEnabled(bool enabled) = 0;
  virtual bool isSeparator() const = 0;
  // The value the code hangs on the entry; none until set.
  virtual std::optional<std::int64_t> representedObject() const = 0;
  virtual void setRepresentedObject(std::optional<std::int64_t> value) = 0;
  virtual bool hasImage() const = 0;
  virtual void setImageSize(ViewSize size) = 0;
  // The menu that holds it; none when it is in none.
  virtual Menu* menu() = 0;
};

// A menu of the interface resource or one made by code. Main thread only.
class Menu {
 public:
  virtual ~Menu() = default;
  virtual std::optional<std::string> identifier() const = 0;
  // Entries in their order, separators included.
  virtual std::vector<MenuEntry*> entries() = 0;
  virtual MenuEntry& addEntry(std::string title) = 0;
  virtual void addSeparator() = 0;
  // Off: every entry stays as enabled as the code set it.
  virtual void setAutoenablesItems(bool autoenables) = 0;
  // The menu delegate's `menuWillOpen`: runs every time the menu is about to open.
  virtual void setWillOpenHandler(std::function<void(Menu&)> handler) = 0;
  // Opens the menu at that point of the view; returns when it has closed.
  virtual void popUp(ViewPoint location, View& view) = 0;
};

// The menus of an interface resource with their entries, loaded once and kept for the process.
// Every entry's action goes to one handler, by the action name the resource gives it.
class MenuResource {
 public:
  using ActionHandler = std::function<void(std::string_view action, MenuEntry& sender)>;

  virtual ~MenuResource() = default;
  // A menu or entry by its outlet name; none when the resource has none.
  virtual Menu* menu(std::string_view outlet) = 0;
  virtual MenuEntry* entry(std::string_view outlet) = 0;
  virtual void setActionHandler(ActionHandler handler) = 0;
};

}  // namespace tavrin::platform
