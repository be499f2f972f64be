#pragma once

#include <cstdint>

#include "Platform/EventConstants.h"
#include "Platform/PlatformTouch.h"

namespace tavrin::platform {

// A position in global display coordinates.
struct EventLocation {
  double x = 0;
  double y = 0;
  friend bool operator==(const EventLocation&, const EventLocation&) = default;
};

// One event of the session event stream, as the event tap sees it and changes it in place. A
// plain value: copying it copies the event.
struct EventRecord {
  EventType type = EventType::null;
  EventLocation location{};
  EventFlags flags{};
  std::int64_t clickState = 0;    // integer field 1
  std::int64_t buttonNumber = 0;  // integer field 3
  double timestamp = 0;           // seconds since boot
  std::int64_t deviceId = 0;
  std::int16_t subtype = 0;
  std::int64_t pressureStage = 0;  // pressure events: 0, 1 or 2
  double pressure = 0;             // pressure events: 0-1
  PlatformTouchList touches{};     // gesture events

  std::int64_t integerValueField(EventField field) const {
    switch (field) {
      case EventField::mouseEventClickState:
        return clickState;
      case EventField::mouseEventButtonNumber:
        return buttonNumber;
    }
    return 0;
  }
  void setIntegerValueField(EventField field, std::int64_t value) {
    switch (field) {
      case EventField::mouseEventClickState:
        clickState = value;
        return;
      case EventField::mouseEventButtonNumber:
        buttonNumber = value;
        return;
    }
  }
};

}  // namespace tavrin::platform
