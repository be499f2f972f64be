#include "Platform/linux/input/ContactScaleTable.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>

namespace tavrin::linux_os {

namespace {

constexpr std::uint16_t kApple = 0x05AC;
constexpr std::uint16_t kAppleBluetooth = 0x004C;
constexpr std::uint16_t kSynapticsVendor = 0x06CB;

// hid-magicmouse sends the size bytes of Apple's touch reports shifted left by 2, for the mice
// and both trackpads alike (ABS_MT_TOUCH_MAJOR/MINOR 0–1020: the public Apple touch mouse
// recording's description). libinput's quirks for the Magic Trackpads call a contact of 900 of
// these units a palm and one of 700 (first model) or 800 (second) a thumb: at 50 units per mm the
// palm limit is the engine's 18 mm and the thumb 14–16 mm. The recording's resting finger
// (481–516 × 236–276) is then 9.6–10.3 × 4.7–5.5 mm, an ordinary fingertip.
constexpr float kAppleTouchReportUnitsPerMm = 50;

// bcm5974 sends the finger record's widths shifted left by 1 (ABS_MT_TOUCH_MAJOR/MINOR 0–2048 in
// the public MacBook recording, 05ac:0249). libinput's quirks put the palm at 800 for Apple's USB
// pads: 800 / 18 mm = 44.4 units per mm. The recording's three fingers pressing (major median
// 528, 90th percentile 630) are 11.9 and 14.2 mm, fingers; 800 is the start of a palm.
constexpr float kBcm5974UnitsPerMm = 800.0f / 18.0f;
// MacBookPro5,5 (05ac:0237): libinput's palm threshold is 1000.
constexpr float kBcm5974MacBookPro55UnitsPerMm = 1000.0f / 18.0f;
// MacBookPro11,2 and the pads after it (05ac:0262), and the SPI pads (applespi, the same finger
// record with the widths shifted left by 1): libinput's palm threshold is 1600.
constexpr float kApple1600UnitsPerMm = 1600.0f / 18.0f;

// Synaptics RMI4 pads (bus RMI) report the contact's width in sensor pitches, 0–15, not in
// surface units. In the public ThinkPad T480 recordings (97 × 64 mm) resting and moving fingers
// read 1–2: at 4 mm per pitch a finger is 4–8 mm and a palm (5 × 3 pitches and more) passes the
// engine's 18 × 8 mm.
constexpr float kRmi4UnitsPerMm = 0.25f;

// libinput's quirks give these PS/2 pads a touch pressure range of 10:8 (a contact counts from
// 10): the lightest counting touch is 10 of 255, not the default 10%. The public Cypress
// recordings' fingers land at 18–91 and press at up to 124.
constexpr float kPs2LightPressure = 10;

ContactScaleEntry byIds(std::uint16_t vendor, std::uint16_t product, const char* family,
                        float unitsPerMm) {
  ContactScaleEntry entry;
  entry.match.vendor = vendor;
  entry.match.product = product;
  entry.scale = {family, unitsPerMm, 0};
  return entry;
}

std::vector<ContactScaleEntry> builtInEntries() {
  std::vector<ContactScaleEntry> entries;
  // hid-magicmouse. The Magic Trackpad 2's ABS_MT_PRESSURE (0–253) keeps the default 10%: its
  // firmware filters light contacts itself (libinput sets its touch size range to 20:10, which
  // "effectively disables" its own filter) and libinput's palm pressure is 190, far above.
  entries.push_back(byIds(kApple, 0x030D, "Magic Mouse", kAppleTouchReportUnitsPerMm));
  entries.push_back(byIds(kAppleBluetooth, 0x0269, "Magic Mouse 2", kAppleTouchReportUnitsPerMm));
  entries.push_back(byIds(kApple, 0x0269, "Magic Mouse 2", kAppleTouchReportUnitsPerMm));
  entries.push_back(byIds(kApple, 0x030E, "Magic Trackpad", kAppleTouchReportUnitsPerMm));
  for (const std::uint16_t vendor : {kAppleBluetooth, kApple}) {
    entries.push_back(byIds(vendor, 0x0265, "Magic Trackpad 2", kAppleTouchReportUnitsPerMm));
    entries.push_back(byIds(vendor, 0x0324, "Magic Trackpad 2", kAppleTouchReportUnitsPerMm));
  }
  // bcm5974 (USB MacBook pads), by the driver's device name; the product decides the palm size.
  ContactScaleEntry bcm = byIds(kApple, 0x0237, "bcm5974", kBcm5974MacBookPro55UnitsPerMm);
  bcm.match.nameContains = "bcm5974";
  entries.push_back(bcm);
  bcm.match.product = 0x0262;
  bcm.scale.sizeUnitsPerMm = kApple1600UnitsPerMm;
  entries.push_back(bcm);
  bcm.match.product.reset();
  bcm.scale.sizeUnitsPerMm = kBcm5974UnitsPerMm;
  entries.push_back(bcm);
  // applespi, under Apple's vendor id or (as the driver does on some models) Synaptics'.
  for (const std::uint16_t vendor : {kApple, kSynapticsVendor}) {
    ContactScaleEntry spi;
    spi.match.bus = BUS_SPI;
    spi.match.vendor = vendor;
    spi.scale = {"Apple SPI", kApple1600UnitsPerMm, 0};
    entries.push_back(spi);
  }
  ContactScaleEntry rmi;
  rmi.match.bus = BUS_RMI;
  rmi.scale = {"Synaptics RMI4", kRmi4UnitsPerMm, 0};
  entries.push_back(rmi);
  for (const char* name : {"CyPS/2 Cypress Trackpad", "Elantech Touchpad", "Elan Touchpad"}) {
    ContactScaleEntry ps2;
    ps2.match.nameContains = name;
    ps2.scale = {name, 0, kPs2LightPressure};
    entries.push_back(ps2);
  }
  // Everything else, hid-multitouch pads among them, takes the kernel's definition: touch axes
  // in surface units (hid-multitouch reports HID Width/Height in the position's logical units)
  // and 10% of the pressure range.
  return entries;
}

std::string trimmedText(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  const std::size_t last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

bool parseId(const std::string& text, std::uint16_t& value) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  const unsigned long number = std::strtoul(text.c_str(), &end, 0);
  if (errno != 0 || *end != '\0' || text[0] == '-' || text[0] == '+' || number > 0xFFFF) {
    return false;
  }
  value = static_cast<std::uint16_t>(number);
  return true;
}

bool parsePositive(const std::string& text, float& value) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  const double number = std::strtod(text.c_str(), &end);
  if (errno != 0 || *end != '\0' || !std::isfinite(number) || number <= 0 || number > 1e6) {
    return false;
  }
  value = static_cast<float>(number);
  return true;
}

}  // namespace

bool ContactScaleMatch::matches(const EvdevDeviceInfo& info) const {
  if (bus && *bus != info.bustype) return false;
  if (vendor && *vendor != info.vendor) return false;
  if (product && *product != info.product) return false;
  return nameContains.empty() || info.name.find(nameContains) != std::string::npos;
}

const ContactScaleTable& ContactScaleTable::builtIn() {
  static const ContactScaleTable table = [] {
    ContactScaleTable result;
    result.entries_ = builtInEntries();
    return result;
  }();
  return table;
}

std::optional<ContactScaleTable> ContactScaleTable::withOverrides(std::istream& text,
                                                                  std::string& error) {
  std::vector<ContactScaleEntry> overrides;
  std::set<std::string> keysSeen;
  bool hasMatch = false;
  bool hasValue = false;
  int sectionLine = 0;
  const auto fail = [&error](int line, const std::string& what) {
    error = "line " + std::to_string(line) + ": " + what;
    return std::nullopt;
  };
  const auto sectionComplete = [&]() -> bool {
    if (overrides.empty()) return true;
    if (!hasMatch)
      error = "line " + std::to_string(sectionLine) + ": the section has no Match line";
    if (hasMatch && !hasValue) {
      error = "line " + std::to_string(sectionLine) +
              ": the section sets neither SizeUnitsPerMm nor LightPressure";
    }
    return hasMatch && hasValue;
  };
  std::string line;
  int number = 0;
  constexpr std::size_t kLongestLine = 1024;
  while (std::getline(text, line)) {
    ++number;
    if (line.size() > kLongestLine) return fail(number, "longer than 1024 characters");
    const std::string content = trimmedText(line);
    if (content.empty() || content[0] == '#') continue;
    if (content.front() == '[') {
      if (content.back() != ']' || content.size() < 3) return fail(number, "a section is [name]");
      if (!sectionComplete()) return std::nullopt;
      overrides.emplace_back();
      overrides.back().scale.family = content.substr(1, content.size() - 2);
      keysSeen.clear();
      hasMatch = hasValue = false;
      sectionLine = number;
      continue;
    }
    if (overrides.empty()) return fail(number, "a setting before the first [section]");
    const std::size_t equals = content.find('=');
    if (equals == std::string::npos) return fail(number, "expected Key=value");
    const std::string key = trimmedText(content.substr(0, equals));
    const std::string value = trimmedText(content.substr(equals + 1));
    if (!keysSeen.insert(key).second) return fail(number, key + " is set twice");
    ContactScaleEntry& entry = overrides.back();
    std::uint16_t id = 0;
    if (key == "MatchBus" || key == "MatchVendor" || key == "MatchProduct") {
      if (!parseId(value, id)) {
        return fail(number, key + " must be a number from 0 to 0xFFFF, not \"" + value + "\"");
      }
      (key == "MatchBus"      ? entry.match.bus
       : key == "MatchVendor" ? entry.match.vendor
                              : entry.match.product) = id;
      hasMatch = true;
    } else if (key == "MatchName") {
      if (value.empty()) return fail(number, "MatchName is empty");
      entry.match.nameContains = value;
      hasMatch = true;
    } else if (key == "SizeUnitsPerMm" || key == "LightPressure") {
      float parsed = 0;
      if (!parsePositive(value, parsed)) {
        return fail(number, key + " must be a number above 0, not \"" + value + "\"");
      }
      (key == "SizeUnitsPerMm" ? entry.scale.sizeUnitsPerMm : entry.scale.lightPressure) = parsed;
      hasValue = true;
    } else {
      return fail(number, "unknown key \"" + key +
                              "\" (known: MatchBus, MatchVendor, MatchProduct, MatchName, "
                              "SizeUnitsPerMm, LightPressure)");
    }
  }
  if (!sectionComplete()) return std::nullopt;
  ContactScaleTable table;
  table.overrideCount_ = overrides.size();
  table.entries_ = std::move(overrides);
  const std::vector<ContactScaleEntry>& builtInRows = builtIn().entries_;
  table.entries_.insert(table.entries_.end(), builtInRows.begin(), builtInRows.end());
  return table;
}

std::optional<ContactScaleTable> ContactScaleTable::withOverrideFile(const std::string& path,
                                                                     std::string& error) {
  std::ifstream file(path);
  if (!file) {
    if (errno == ENOENT) return builtIn();
    error = path + ": " + std::strerror(errno);
    return std::nullopt;
  }
  std::optional<ContactScaleTable> table = withOverrides(file, error);
  if (!table) error = path + ": " + error;
  return table;
}

const ContactScaleTable& ContactScaleTable::ofUser() {
  static const ContactScaleTable table = [] {
    std::string error;
    std::optional<ContactScaleTable> loaded = withOverrideFile(userContactScaleFile(), error);
    if (loaded) return std::move(*loaded);
    std::fprintf(stderr, "tavrin: device sizes: %s; the built-in table is used\n", error.c_str());
    return builtIn();
  }();
  return table;
}

ContactScale ContactScaleTable::scaleFor(const EvdevDeviceInfo& info) const {
  ContactScale scale{"default", 0, 0};
  for (std::size_t i = overrideCount_; i < entries_.size(); ++i) {
    if (entries_[i].match.matches(info)) {
      scale = entries_[i].scale;
      break;
    }
  }
  for (std::size_t i = 0; i < overrideCount_; ++i) {
    const ContactScale& user = entries_[i].scale;
    if (!entries_[i].match.matches(info)) continue;
    scale.family = user.family;
    if (user.sizeUnitsPerMm > 0) scale.sizeUnitsPerMm = user.sizeUnitsPerMm;
    if (user.lightPressure > 0) scale.lightPressure = user.lightPressure;
    break;
  }
  return scale;
}

std::string userContactScaleFile() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config != nullptr && config[0] == '/')
    return std::string(config) + "/tavrin/touch-devices.conf";
  const char* home = std::getenv("HOME");
  return std::string(home != nullptr ? home : "") + "/.config/tavrin/touch-devices.conf";
}

}  // namespace tavrin::linux_os
