#include "Platform/linux/input/PointingDeviceAccess.h"

#include <libevdev/libevdev.h>

#include <algorithm>
#include <array>
#include <string_view>

namespace tavrin::linux_os {
namespace {

bool anyKey(const EvdevDeviceInfo& info, unsigned first, unsigned last) {
  for (unsigned code = first; code <= last; ++code) {
    if (info.hasKey(code)) return true;
  }
  return false;
}

bool anyAxis(const EvdevDeviceInfo& info, unsigned first, unsigned last) {
  for (unsigned code = first; code <= last; ++code) {
    if (info.hasAxis(code)) return true;
  }
  return false;
}

// The property a rule line tests and what the line does when it is "1"; in the rule's order.
struct RuleStep {
  std::string_view property;
  bool grant;  // false: the node leaves the rule ungranted
};
constexpr std::array<RuleStep, 3> kSteps{{
    {"ID_INPUT_KEYBOARD", false},
    {"ID_INPUT_TOUCHPAD", true},
    {"ID_INPUT_MOUSE", true},
}};

// The keys a mouse's extra buttons send that reach no text: sound, playback, browsing, zoom and
// window overview. Everything else that is no button types, or edits, navigates, switches the
// keyboard's layout or controls the machine the way a keyboard does: a letter's code is as much a
// keystroke on a mouse's node as on a keyboard's, and so are Enter, Escape, Shift and the F-keys.
constexpr std::array<unsigned, 23> kMouseKeys{
    KEY_MUTE,     KEY_VOLUMEDOWN, KEY_VOLUMEUP,   KEY_NEXTSONG,  KEY_PLAYPAUSE, KEY_PREVIOUSSONG,
    KEY_STOPCD,   KEY_PLAYCD,     KEY_PAUSECD,    KEY_BACK,      KEY_FORWARD,   KEY_REFRESH,
    KEY_HOMEPAGE, KEY_SCROLLUP,   KEY_SCROLLDOWN, KEY_ZOOMIN,    KEY_ZOOMOUT,   KEY_ZOOMRESET,
    KEY_SCALE,    KEY_DASHBOARD,  KEY_WWW,        KEY_BOOKMARKS, KEY_SEARCH};

bool valueOf(const InputIdProperties& properties, std::string_view property) {
  if (property == "ID_INPUT_KEYBOARD") return properties.keyboard;
  if (property == "ID_INPUT_KEY") return properties.key;
  if (property == "ID_INPUT_TOUCHPAD") return properties.touchpad;
  return property == "ID_INPUT_MOUSE" && properties.mouse;
}

}  // namespace

InputIdProperties PointingDeviceAccess::classify(const EvdevDeviceInfo& info) {
  InputIdProperties properties;
  // test_key: any key below BTN_MISC (or among the higher key blocks) is a key; all of the first
  // 31 (KEY_ESC to KEY_S: Escape, the digits, the first two letter rows) make a keyboard.
  properties.key = anyKey(info, 1, BTN_MISC - 1) || anyKey(info, KEY_OK, BTN_DPAD_UP - 1) ||
                   anyKey(info, BTN_TRIGGER_HAPPY1, KEY_MAX);
  properties.keyboard = true;
  for (unsigned code = 1; code < 32; ++code) properties.keyboard &= info.hasKey(code);

  // test_pointers.
  const bool direct = info.hasProperty(INPUT_PROP_DIRECT);
  const bool absolute = info.hasAxis(ABS_X) && info.hasAxis(ABS_Y);
  const bool accelerometer = info.hasProperty(INPUT_PROP_ACCELEROMETER) ||
                             (!info.keys.any() && absolute && info.hasAxis(ABS_Z));
  if (accelerometer) return properties;
  const bool stylus = info.hasKey(BTN_STYLUS);
  const bool pen = info.hasKey(BTN_TOOL_PEN);
  const bool fingerButNoPen = info.hasKey(BTN_TOOL_FINGER) && !pen;
  const bool mouseButton = anyKey(info, BTN_MOUSE, BTN_JOYSTICK - 1);
  const bool relative = info.hasRelative(REL_X) && info.hasRelative(REL_Y);
  // A device that claims every axis (ABS_MT_SLOT and the one below it) has no real ones.
  const bool multitouch = info.hasAxis(ABS_MT_POSITION_X) && info.hasAxis(ABS_MT_POSITION_Y) &&
                          !(info.hasAxis(ABS_MT_SLOT) && info.hasAxis(ABS_MT_SLOT - 1));
  const bool joystick = anyKey(info, BTN_JOYSTICK, BTN_DIGI - 1) ||
                        anyKey(info, BTN_TRIGGER_HAPPY1, BTN_TRIGGER_HAPPY40) ||
                        anyKey(info, BTN_DPAD_UP, BTN_DPAD_RIGHT) ||
                        anyAxis(info, ABS_RX, ABS_PRESSURE - 1);
  bool tablet = false;
  bool touchpad = false;
  bool absoluteMouse = false;
  bool joystickDevice = false;
  if (absolute) {
    if (stylus || pen) {
      tablet = true;
    } else if (fingerButNoPen && !direct) {
      touchpad = true;
    } else if (mouseButton) {
      absoluteMouse = true;  // VMware's USB mouse: absolute axes, no touch button
    } else if (!info.hasKey(BTN_TOUCH) && !direct && joystick) {
      joystickDevice = true;
    }
  } else if (joystick) {
    joystickDevice = true;
  }
  if (multitouch) {
    if (stylus || pen) {
      tablet = true;
    } else if (fingerButNoPen && !direct) {
      touchpad = true;
    }
  }
  const bool mouse =
      !tablet && !touchpad && !joystickDevice && mouseButton && (relative || !absolute);
  // input_id calls an I2C "mouse" a pointing stick.
  properties.mouse = (mouse && info.bustype != BUS_I2C) || absoluteMouse;
  properties.touchpad = touchpad;
  return properties;
}

bool PointingDeviceAccess::types(unsigned code) {
  // Mouse, joystick, gamepad, tablet and touch buttons, the d-pad and the extra joystick buttons.
  const bool button = (code >= BTN_MISC && code < KEY_OK) ||
                      (code >= BTN_DPAD_UP && code <= BTN_DPAD_RIGHT) ||
                      (code >= BTN_TRIGGER_HAPPY && code <= BTN_TRIGGER_HAPPY40);
  return code >= KEY_ESC && code <= KEY_MAX && !button &&
         std::find(kMouseKeys.begin(), kMouseKeys.end(), code) == kMouseKeys.end();
}

std::vector<unsigned> PointingDeviceAccess::typingKeys() {
  std::vector<unsigned> keys;
  for (unsigned code = KEY_ESC; code <= KEY_MAX; ++code) {
    if (types(code)) keys.push_back(code);
  }
  return keys;
}

std::string PointingDeviceAccess::typingKeysOf(const EvdevDeviceInfo& info) {
  std::string named;
  int count = 0;
  for (unsigned code = KEY_ESC; code <= KEY_MAX; ++code) {
    if (!info.hasKey(code) || !types(code)) continue;
    // A few say what kind of keys they are; a keyboard's worth would fill the log line.
    if (count == 3) return named + ", ...";
    const char* name = libevdev_event_code_get_name(EV_KEY, code);
    named += (count++ == 0 ? "" : ", ") +
             (name != nullptr ? std::string(name) : "key " + std::to_string(code));
  }
  return named;
}

std::string PointingDeviceAccess::refusal(const EvdevDeviceInfo& info,
                                          const InputIdProperties& properties) {
  if (properties.keyboard) return "a keyboard";
  if (!granted(properties)) return "not a touchpad or a mouse";
  const std::string typing = typingKeysOf(info);
  return typing.empty() ? std::string() : std::string(kTypingKeysRefusal) + ": " + typing;
}

bool PointingDeviceAccess::granted(const InputIdProperties& properties) {
  for (const RuleStep& step : kSteps) {
    if (valueOf(properties, step.property)) return step.grant;
  }
  return false;
}

std::string PointingDeviceAccess::udevRule() {
  std::string rule =
      "# Tavrin: lets the user logged in at the seat read the pointing devices (touchpads and "
      "mice).\n"
      "# Keyboards are left alone, a keyboard that has a touchpad on the same node too. Udev's "
      "properties\n"
      "# do not say which keys a node has: a pointing device with a few keys that type is "
      "granted here,\n"
      "# and Tavrin and its input service refuse such a node themselves. /dev/uinput is given "
      "to no one:\n"
      "# Tavrin's input service (tavrin-inputd) makes its pointer-only virtual devices. It must "
      "sort before\n"
      "# 73-seat-late.rules, which turns the uaccess tag into the user's access.\n"
      "# Generated from Platform/linux/input/PointingDeviceAccess.cpp; the tests check the two "
      "agree.\n";
  for (const RuleStep& step : kSteps) {
    rule += "SUBSYSTEM==\"input\", KERNEL==\"event*\", ENV{" + std::string(step.property) +
            "}==\"1\", " + (step.grant ? "TAG+=\"uaccess\", " : "") + "GOTO=\"tavrin_input_end\"\n";
  }
  rule += "LABEL=\"tavrin_input_end\"\n";
  return rule;
}

}  // namespace tavrin::linux_os
