/*
 * Loads window layouts, menus and string tables from a resource folder and turns them into plain
 * descriptions. Each public lookup first consults its own cache map; on a miss it builds the file
 * path, parses the file through one of the helpers below and stores the result. A file that cannot
 * be opened is cached as "nothing there", so it is not tried again. A parse error escapes as an
 * exception before anything is cached, so the next lookup parses again. The pointers and
 * references handed out point into the caches, whose entries are not replaced or erased.
 */
#include "Platform/sim/SimInterfaceResources.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <pugixml.hpp>
#include <sstream>
#include <stdexcept>

namespace tavrin::sim {
namespace {

// Builds the exception without throwing it, so each caller writes `throw` itself and the error
// names the file at fault.
std::runtime_error resourceError(const std::string& path, const std::string& what) {
  return std::runtime_error("interface resource " + path + ": " + what);
}

// Returns an empty node when the property is missing. pugixml lets calls be chained on an empty
// node, so the helpers below can read through it and get defaults.
pugi::xml_node property(const pugi::xml_node& node, const char* name) {
  return node.find_child_by_attribute("property", "name", name);
}

// A missing property and an empty one both give ""; use optionalStringProperty where the
// difference matters.
std::string stringProperty(const pugi::xml_node& node, const char* name) {
  return property(node, name).child("string").text().as_string();
}

// None only when the property itself is absent; a property that is present but has no text gives
// an empty string.
std::optional<std::string> optionalStringProperty(const pugi::xml_node& node, const char* name) {
  const pugi::xml_node found = property(node, name);
  if (!found) return std::nullopt;
  return std::string(found.child("string").text().as_string());
}

// The fallback applies only to an absent property. One that is present counts as false unless its
// text is exactly "true".
bool boolProperty(const pugi::xml_node& node, const char* name, bool fallback) {
  const pugi::xml_node found = property(node, name);
  if (!found) return fallback;
  return std::string_view(found.child("bool").text().as_string()) == "true";
}

// A missing property, or a missing width or height, reads as 0.
platform::ViewSize sizeProperty(const pugi::xml_node& node, const char* name) {
  const pugi::xml_node size = property(node, name).child("size");
  return {size.child("width").text().as_double(), size.child("height").text().as_double()};
}

// None means the widget gets no element of its own, as with a QToolBar. Its children are still
// visited, because parseWindow selects widgets at every depth.
std::optional<SimElementKind> kindOf(const pugi::xml_node& widget) {
  const std::string_view type = widget.attribute("class").as_string();
  if (type == "QLabel") {
    // The pixmap decides: a label that has the property is a picture even if it also has text.
    return property(widget, "pixmap") ? SimElementKind::imageView : SimElementKind::textField;
  }
  if (type == "QLineEdit") return SimElementKind::textField;
  if (type == "QPushButton" || type == "QToolButton") return SimElementKind::button;
  if (type == "QCheckBox") return SimElementKind::checkBox;
  if (type == "QComboBox") return SimElementKind::popUpButton;
  if (type == "QWidget" || type == "QGroupBox" || type == "QFrame") return SimElementKind::view;
  return std::nullopt;
}

SimElementDescription elementOf(const pugi::xml_node& node, SimElementKind kind) {
  SimElementDescription element;
  element.outlet = node.attribute("name").as_string();
  element.kind = kind;
  element.text = stringProperty(node, "text");
  element.checked = boolProperty(node, "checked", false);
  // The file stores visibility, the description its opposite; without the property the element is
  // shown.
  element.hidden = !boolProperty(node, "visible", true);
  element.action = optionalStringProperty(node, "action");
  element.menu = optionalStringProperty(node, "menu");
  element.popsUpMenu = boolProperty(node, "popsUpMenu", false);
  element.size = sizeProperty(node, "minimumSize");
  return element;
}

// Flattens the widget tree into one list: first the widgets in document order, then the actions.
// Throws when the file does not parse or its top widget has another name, so the file name and the
// name inside must agree.
SimWindowDescription parseWindow(const std::string& path, std::string_view identifier) {
  pugi::xml_document document;
  const pugi::xml_parse_result parsed = document.load_file(path.c_str());
  if (!parsed) throw resourceError(path, parsed.description());
  const pugi::xml_node root = document.child("ui").child("widget");
  if (!root || root.attribute("name").as_string() != identifier) {
    throw resourceError(path, "the top widget is not named " + std::string(identifier));
  }
  SimWindowDescription window;
  window.identifier = std::string(identifier);
  // The path selects descendants only, so the top widget itself does not become an element.
  for (const pugi::xpath_node& found : root.select_nodes(".//widget")) {
    const pugi::xml_node widget = found.node();
    if (const auto kind = kindOf(widget)) window.elements.push_back(elementOf(widget, *kind));
  }
  // A toolbar item's view is as large as the toolbar's icons.
  for (const pugi::xml_node action : root.children("action")) {
    // An action has no widget class for kindOf to judge, so it is always described as a button.
    SimElementDescription element = elementOf(action, SimElementKind::button);
    // Finds the toolbar that holds an `addaction` child with this action's name.
    const std::string xpath =
        ".//widget[@class='QToolBar'][addaction/@name='" + element.outlet + "']";
    if (const pugi::xpath_node toolbar = root.select_node(xpath.c_str())) {
      // Replaces the size elementOf took from "minimumSize": with an icon size of 32 by 32 the
      // element becomes 32 by 32. An action on no toolbar keeps the earlier size.
      element.size = sizeProperty(toolbar.node(), "iconSize");
    }
    window.elements.push_back(std::move(element));
  }
  return window;
}

// Required keys are read with at(), which throws when they are missing; optional ones are tested
// first or given a default.
std::vector<SimMenuDescription> parseMenus(const std::string& path, std::istream& in) {
  try {
    const nlohmann::json document = nlohmann::json::parse(in);
    std::vector<SimMenuDescription> menus;
    for (const nlohmann::json& menu : document.at("menus")) {
      SimMenuDescription layout;
      layout.outlet = menu.at("outlet").get<std::string>();
      // The contains() test must come first: on a const json object, operator[] with a missing key
      // is undefined behaviour.
      if (menu.contains("identifier")) layout.identifier = menu["identifier"].get<std::string>();
      for (const nlohmann::json& entry : menu.at("entries")) {
        SimMenuEntryDescription entryDescription;
        entryDescription.separator = entry.value("separator", false);
        // A separator needs no title and keeps the empty one; any other entry without a title
        // makes the whole file fail.
        if (!entryDescription.separator)
          entryDescription.title = entry.at("title").get<std::string>();
        if (entry.contains("outlet")) entryDescription.outlet = entry["outlet"].get<std::string>();
        if (entry.contains("action")) entryDescription.action = entry["action"].get<std::string>();
        // Only the presence of the key counts; its value is not read.
        entryDescription.hasImage = entry.contains("image");
        entryDescription.selected = entry.value("selected", false);
        layout.entries.push_back(std::move(entryDescription));
      }
      menus.push_back(std::move(layout));
    }
    return menus;
  } catch (const nlohmann::json::exception& e) {
    // Covers syntax errors, missing keys and wrong types alike, so callers see the same exception
    // type as for a broken XML file.
    throw resourceError(path, e.what());
  }
}

// Reads only the contexts named like the table. If a source text occurs twice, the later
// translation wins; a message without a translation maps to "".
std::map<std::string, std::string, std::less<>> parseTable(const std::string& path,
                                                           std::string_view table) {
  pugi::xml_document document;
  const pugi::xml_parse_result parsed = document.load_file(path.c_str());
  if (!parsed) throw resourceError(path, parsed.description());
  std::map<std::string, std::string, std::less<>> strings;
  for (const pugi::xml_node context : document.child("TS").children("context")) {
    if (context.child("name").text().as_string() != table) continue;
    for (const pugi::xml_node message : context.children("message")) {
      strings[message.child("source").text().as_string()] =
          message.child("translation").text().as_string();
    }
  }
  return strings;
}

}  // namespace

// The folder is a macro, fixed when the program is built.
std::string SimInterfaceResources::defaultDirectory() {
  return TAVRIN_RESOURCE_DIR;
}

SimInterfaceResources::SimInterfaceResources(std::string directory)
    : directory_(std::move(directory)) {}

SimInterfaceResources::~SimInterfaceResources() = default;

// For "Main" and "PrefsWindowController" the key is "Main/PrefsWindowController" and the path adds
// the folder in front and ".ui" behind. The pointer stays valid as long as this object, since map
// entries do not move.
const SimWindowDescription* SimInterfaceResources::window(std::string_view resource,
                                                          std::string_view identifier) {
  const std::string key = std::string(resource) + "/" + std::string(identifier);
  auto found = windows_.find(key);
  if (found == windows_.end()) {
    const std::string path = directory_ + "/" + key + ".ui";
    std::optional<SimWindowDescription> layout;
    // The temporary stream only tests that the file opens; parseWindow then loads it by path.
    if (std::ifstream(path)) layout = parseWindow(path, identifier);
    found = windows_.emplace(key, std::move(layout)).first;
  }
  return found->second ? &*found->second : nullptr;
}

// The reference stays valid when other resources are loaded later, because std::map does not move
// its entries.
const std::vector<SimMenuDescription>& SimInterfaceResources::menus(std::string_view resource) {
  auto found = menus_.find(resource);
  if (found == menus_.end()) {
    const std::string path = directory_ + "/" + std::string(resource) + "/Menus.json";
    std::vector<SimMenuDescription> descriptions;
    if (std::ifstream in(path); in) descriptions = parseMenus(path, in);
    found = menus_.emplace(std::string(resource), std::move(descriptions)).first;
  }
  return found->second;
}

// The first menu with the outlet wins; the pointer leads into the cached list.
const SimMenuDescription* SimInterfaceResources::menu(std::string_view resource,
                                                      std::string_view outlet) {
  for (const SimMenuDescription& layout : menus(resource)) {
    if (layout.outlet == outlet) return &layout;
  }
  return nullptr;
}

// A key whose translation is empty gives an empty string, not none. The text is returned as a
// copy.
std::optional<std::string> SimInterfaceResources::localizedString(std::string_view key,
                                                                  std::string_view table) {
  auto found = tables_.find(table);
  if (found == tables_.end()) {
    const std::string path = directory_ + "/Strings/" + std::string(table) + ".ts";
    std::map<std::string, std::string, std::less<>> strings;
    if (std::ifstream(path)) strings = parseTable(path, table);
    found = tables_.emplace(std::string(table), std::move(strings)).first;
  }
  const auto text = found->second.find(key);
  if (text == found->second.end()) return std::nullopt;
  return text->second;
}

}  // namespace tavrin::sim
