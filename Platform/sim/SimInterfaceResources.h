#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Views.h"

namespace tavrin::sim {

// What an element of a window is, as the simulated machine models it.
enum class SimElementKind { view, imageView, textField, button, checkBox, popUpButton };

// One named element of a window description.
struct SimElementDescription {
  std::string outlet;
  SimElementKind kind = SimElementKind::view;
  std::string text;  // a text field's text, a button's title
  bool checked = false;
  bool hidden = false;
  std::optional<std::string> action;
  std::optional<std::string> menu;  // a pop-up button's menu
  bool popsUpMenu = false;          // the window's menu button
  platform::ViewSize size{};
};

struct SimWindowDescription {
  std::string identifier;
  std::vector<SimElementDescription> elements;
};

struct SimMenuEntryDescription {
  std::optional<std::string> outlet;
  std::string title;
  std::optional<std::string> action;
  bool separator = false;
  bool hasImage = false;
  bool selected = false;
};

struct SimMenuDescription {
  std::string outlet;
  std::optional<std::string> identifier;
  std::vector<SimMenuEntryDescription> entries;
};

// The interface resources in a folder, read on first use and kept: a resource is a subfolder
// ("Main/"), a window the Designer file named after its controller's identifier
// ("Main/PrefsWindowController.ui"), a resource's menus its "Menus.json", a string table
// "Strings/NAME.ts". A file that exists but cannot be understood throws std::runtime_error naming
// it: the resources are part of the program, and a broken one is no run to simulate.
class SimInterfaceResources {
 public:
  // The project's own resources.
  static std::string defaultDirectory();

  explicit SimInterfaceResources(std::string directory = defaultDirectory());
  ~SimInterfaceResources();

  // None when the resource has no such window.
  const SimWindowDescription* window(std::string_view resource, std::string_view identifier);
  // Empty when the resource has no menus.
  const std::vector<SimMenuDescription>& menus(std::string_view resource);
  const SimMenuDescription* menu(std::string_view resource, std::string_view outlet);
  // The table's text for `key`; none when the table or the key is missing.
  std::optional<std::string> localizedString(std::string_view key, std::string_view table);

 private:
  const std::string directory_;
  std::map<std::string, std::optional<SimWindowDescription>, std::less<>> windows_;
  std::map<std::string, std::vector<SimMenuDescription>, std::less<>> menus_;
  std::map<std::string, std::map<std::string, std::string, std::less<>>, std::less<>> tables_;
};

}  // namespace tavrin::sim
