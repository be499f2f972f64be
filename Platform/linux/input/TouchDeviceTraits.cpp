/*
 * Turns an evdev node's capabilities and identity into its kind, whether it is built in, whether
 * it senses force, and a repeatable location id. The classification asks for the reason to refuse
 * a device and takes an empty answer as acceptance, so verdict and reason cannot disagree. Traits
 * are filled only after a device is accepted; a refused one keeps the defaults. Nothing here keeps
 * state, so equal inputs give equal ids.
 */
#include "Platform/linux/input/TouchDeviceTraits.h"

#include <string>

#include "Platform/linux/input/VirtualDeviceMarker.h"

namespace tavrin::linux_os {

namespace {

constexpr std::uint16_t kAppleVendor = 0x05AC;
constexpr std::uint16_t kAppleBluetoothVendor = 0x004C;
constexpr std::uint32_t kBuiltInLocation = 0x01000000;

// Product numbers are unique only within a vendor, so the vendor is checked first.
bool isKnownForceTrackpad(std::uint16_t vendor, std::uint16_t product) {
  if (vendor != kAppleVendor && vendor != kAppleBluetoothVendor) return false;
  switch (product) {
    case 0x0265:  // Magic Trackpad 2
    case 0x0324:  // Magic Trackpad 2, USB-C
    case 0x0273:  // built-in force trackpads
    case 0x0278:
    case 0x027B:
      return true;
    default:
      return false;
  }
}

// FNV-1a, 64 bits. Written out because ids must match between runs, which std::hash does not
// promise. The cast to unsigned char keeps bytes from 0x80 up from being sign-extended into the
// upper bits.
std::uint64_t fnv1a(std::string_view text, std::uint64_t hash = 0xcbf29ce484222325ull) {
  for (const char c : text) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ull;
  }
  return hash;
}

// The sysfs path without what changes on every connection: the "inputN" and "eventN" entries
// and the instance number of a HID device ("0005:004C:0265.0003" → "0005:004C:0265").
std::string stablePath(std::string_view path) {
  std::string result;
  std::size_t start = 0;
  // With `<=`, a trailing slash or an empty path gives one last empty part, which is skipped; past
  // that, substr would throw.
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(start, end - start);
    // A bare "input" directory goes too, since no character follows position 5:
    // "/devices/virtual/input/input12/event5" becomes "/devices/virtual".
    const bool numbered = part.starts_with("input") || part.starts_with("event");
    if (!part.empty() &&
        !(numbered && part.find_first_not_of("0123456789", 5) == std::string::npos)) {
      // A HID device's name is BUS:VENDOR:PRODUCT.INSTANCE, 19 characters.
      if (part.size() == 19 && part[4] == ':' && part[9] == ':' && part[14] == '.') {
        part = part.substr(0, 14);
      }
      result += '/';
      result += part;
    }
    start = end + 1;
  }
  return result;
}

}  // namespace

std::string whyNotTouchDevice(const EvdevDeviceInfo& info) {
  // First, because a clone carries its source's name and axes and could pass the tests below.
  if (isProjectVirtualDevice(info.name, info.phys))
    return "it is one of this program's own devices";
  if (!info.hasAxis(ABS_MT_POSITION_X) || !info.hasAxis(ABS_MT_POSITION_Y)) {
    return "it reports no multitouch positions (ABS_MT_POSITION_X/Y)";
  }
  // Protocol B needs tracking ids; protocol A (no slots) is assembled by position.
  if (info.hasAxis(ABS_MT_SLOT) && !info.hasAxis(ABS_MT_TRACKING_ID)) {
    return "its multitouch slots have no tracking ids (ABS_MT_TRACKING_ID)";
  }
  if (info.hasProperty(INPUT_PROP_DIRECT)) return "it is a touchscreen (INPUT_PROP_DIRECT)";
  if (info.hasKey(BTN_TOOL_PEN)) return "it is a tablet (BTN_TOOL_PEN)";
  // Relative axes suffice without the pointer properties asked for below.
  if (info.hasRelative(REL_X) && info.hasRelative(REL_Y)) return {};
  if (info.hasProperty(INPUT_PROP_POINTER) || info.hasProperty(INPUT_PROP_BUTTONPAD) ||
      info.hasKey(BTN_TOOL_FINGER)) {
    return {};
  }
  return "it is neither a pointer (INPUT_PROP_POINTER, INPUT_PROP_BUTTONPAD, BTN_TOOL_FINGER) "
         "nor a mouse (REL_X/REL_Y)";
}

TouchDeviceKind classify(const EvdevDeviceInfo& info) {
  if (!whyNotTouchDevice(info).empty()) return TouchDeviceKind::none;
  if (info.hasRelative(REL_X) && info.hasRelative(REL_Y)) return TouchDeviceKind::multitouchMouse;
  return TouchDeviceKind::touchpad;
}

// Any one sign is enough. A pressure axis without a resolution does not count by itself.
bool supportsForce(const EvdevDeviceInfo& info) {
  return info.hasProperty(kInputPropPressurePad) ||
         (info.hasAxis(ABS_MT_PRESSURE) && info.axis(ABS_MT_PRESSURE).resolution > 0) ||
         isKnownForceTrackpad(info.vendor, info.product);
}

// The order decides: a mouse is refused before udev's word is heard, and udev's word beats the
// bus. An absent or unknown integration value matches neither string and falls through to the name
// and bus.
bool isBuiltIn(const EvdevDeviceInfo& info, std::optional<std::string_view> integration) {
  if (classify(info) == TouchDeviceKind::multitouchMouse) return false;
  if (integration == "internal") return true;
  if (integration == "external") return false;
  // bcm5974 drives only the pads built into MacBooks, though they sit on USB.
  if (info.name == "bcm5974") return true;
  switch (info.bustype) {
    case BUS_I8042:
    case BUS_I2C:
    case BUS_HOST:
    case BUS_RMI:
    case BUS_SPI:
      return true;
    default:
      return false;
  }
}

std::uint32_t locationIdFor(const EvdevDeviceInfo& info, std::string_view sysfsPath) {
  // For bus 0x0005, vendor 0x004C and product 0x0265 the key starts "5:76:613|". The "uniq:",
  // "phys:" and "path:" labels keep equal text from different sources apart.
  std::string key = std::to_string(info.bustype) + ":" + std::to_string(info.vendor) + ":" +
                    std::to_string(info.product) + "|";
  if (!info.uniq.empty()) {
    key += "uniq:" + info.uniq;
  } else if (!info.phys.empty()) {
    key += "phys:" + info.phys;
  } else {
    key += "path:" + stablePath(sysfsPath) + "|" + info.name;
  }
  const std::uint64_t hash = fnv1a(key);
  // Folds the upper half into the lower, so all 64 bits affect the id.
  std::uint32_t location = static_cast<std::uint32_t>(hash ^ (hash >> 32));
  // Moves the two reserved values away: 0 becomes 0x00010001 and 0x01000000 becomes 0x01010001.
  if (location == 0 || location == kBuiltInLocation) location ^= 0x00010001u;
  return location;
}

TouchDeviceTraits traitsOf(const EvdevDeviceInfo& info, std::string_view sysfsPath,
                           std::optional<std::string_view> integration) {
  TouchDeviceTraits traits;
  traits.kind = classify(info);
  if (traits.kind == TouchDeviceKind::none) return traits;
  traits.builtIn = isBuiltIn(info, integration);
  traits.forceSupported = supportsForce(info);
  traits.locationId = locationIdFor(info, sysfsPath);
  return traits;
}

[[gnu::hot]] std::uint64_t multitouchIdFor(const TouchDeviceTraits& traits) {
  // The code fills the top byte and bits 32 to 55 stay zero: an external device at 0x12345678 gets
  // 0x0400000012345678.
  const std::uint64_t code = !traits.builtIn                         ? 0x04
                             : traits.locationId == kBuiltInLocation ? 0x02
                                                                     : 0x03;
  return code << 56 | traits.locationId;
}

}  // namespace tavrin::linux_os
