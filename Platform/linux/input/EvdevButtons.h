#pragma once

#include <linux/input.h>

#include "Platform/EventRecord.h"

namespace tavrin::linux_os {

inline bool isButtonPress(platform::EventType type) {
  using platform::EventType;
  return type == EventType::leftMouseDown || type == EventType::rightMouseDown ||
         type == EventType::otherMouseDown;
}

inline bool isButtonRelease(platform::EventType type) {
  using platform::EventType;
  return type == EventType::leftMouseUp || type == EventType::rightMouseUp ||
         type == EventType::otherMouseUp;
}

// The evdev button of a press or release as the taps left it: left and right events by their
// type, the others by their button number.
inline unsigned evdevButtonOf(const platform::EventRecord& event) {
  using platform::EventType;
  switch (event.type) {
    case EventType::leftMouseDown:
    case EventType::leftMouseUp:
      return BTN_LEFT;
    case EventType::rightMouseDown:
    case EventType::rightMouseUp:
      return BTN_RIGHT;
    default:
      break;
  }
  switch (event.buttonNumber) {
    case 0:
      return BTN_LEFT;
    case 1:
      return BTN_RIGHT;
    case 3:
      return BTN_SIDE;
    case 4:
      return BTN_EXTRA;
    default:
      return BTN_MIDDLE;
  }
}

}  // namespace tavrin::linux_os
