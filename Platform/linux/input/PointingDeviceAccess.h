#pragma once

#include <string>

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
// Granted: touchpads and mice that are not keyboards. A mouse with a few keys (macro buttons
// reported as KEY_ESC or KEY_ENTER) is a mouse; a node that carries a full keyboard, a keyboard
// with a touchpad on the same node among them, is never granted. Stateless.
class PointingDeviceAccess {
 public:
  // systemd's src/udev/udev-builtin-input_id.c (v252, Debian 12): test_key and test_pointers,
  // for the four properties above.
  static InputIdProperties classify(const EvdevDeviceInfo& info);
  static bool granted(const InputIdProperties& properties);
  static bool granted(const EvdevDeviceInfo& info) { return granted(classify(info)); }

  // The text of Platform/linux/udev/70-tavrin-input.rules.
  static std::string udevRule();
};

}  // namespace tavrin::linux_os
