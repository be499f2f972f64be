#pragma once

#include <string>
#include <vector>

#include "Platform/linux/input/EvdevDeviceInfo.h"

namespace tavrin::linux_os {

// What udev's input_id builtin says about an event node, the part the access rule looks at.
struct InputIdProperties {
  bool keyboard = false;  // ID_INPUT_KEYBOARD
  bool key = false;       // ID_INPUT_KEY
  bool mouse = false;     // ID_INPUT_MOUSE
  bool touchpad = false;  // ID_INPUT_TOUCHPAD
  friend bool operator==(const InputIdProperties&, const InputIdProperties&) = default;
};

// Which event nodes the access rule grants, and so which ones the program needs and the input
// service opens: one definition for all three, over udev's own classification of the node. The
// shipped rule file is `udevRule()` written out; the program classifies a node's capabilities the
// way input_id does, so that a node the rule leaves alone is never one the permission window waits
// for.
//
// Granted: touchpads and mice that have no key that types. A mouse's buttons and the media and
// browsing keys its extra buttons send are no keyboard; a node with a single letter, digit or
// Enter is: grabbed, its keys would be swallowed (the clone carries pointer events only), and
// read, they could be logged. Udev's properties cannot say which keys a node has, so the rule
// decides by them alone and the program and the service refuse the nodes with typing keys
// themselves (`refusal`). Stateless.
class PointingDeviceAccess {
 public:
  // systemd's src/udev/udev-builtin-input_id.c (v252, Debian 12): test_key and test_pointers,
  // for the four properties above.
  static InputIdProperties classify(const EvdevDeviceInfo& info);
  // What the rule grants, by udev's properties alone.
  static bool granted(const InputIdProperties& properties);
  static bool granted(const EvdevDeviceInfo& info) { return refusal(info).empty(); }
  // How a refusal for keys that type begins.
  static constexpr const char* kTypingKeysRefusal = "a pointing device with keys that type";
  // Why the node is not handed out ("a keyboard", "not a touchpad or a mouse", "a pointing device
  // with keys that type: KEY_Q, ..."); empty when it is. `properties`: udev's own where it has
  // them.
  static std::string refusal(const EvdevDeviceInfo& info, const InputIdProperties& properties);
  static std::string refusal(const EvdevDeviceInfo& info) { return refusal(info, classify(info)); }

  // Whether a key code types or does what a keyboard does; every code that is no button and not
  // among the few media and browsing keys a mouse may send.
  static bool types(unsigned code);
  // Every such code, in order.
  static std::vector<unsigned> typingKeys();
  // The node's keys that type, a few of them named ("KEY_Q, KEY_W, KEY_E, ..."); empty when it
  // has none.
  static std::string typingKeysOf(const EvdevDeviceInfo& info);

  // The text of Platform/linux/udev/70-tavrin-input.rules.
  static std::string udevRule();
};

}  // namespace tavrin::linux_os
