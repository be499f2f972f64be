#pragma once

#include <cstdint>
#include <optional>

#include "Platform/EventConstants.h"
#include "Platform/EventRecord.h"

namespace tavrin::platform {

// A source of made events. Its state decides the flags new events start with.
struct EventSource {
  std::int32_t stateId = 0;
};

inline constexpr std::int32_t kEventSourceStatePrivate = -1;

// Where a posted event enters the event stream.
enum class EventTapLocation : std::uint32_t { hid = 0, session = 1 };

// The window system's event services: making and posting events, the pointer, the keys.
class EventServices {
 public:
  virtual ~EventServices() = default;

  virtual EventSource CGEventSourceCreate(std::int32_t stateId) = 0;
  // An empty event's location: the pointer position in global display coordinates. None when
  // the event cannot be created.
  virtual std::optional<EventLocation> currentPointerLocation(const EventSource& source) = 0;
  // A new mouse event (flags as the source gives them, click state 1 for presses and releases);
  // none when it cannot be made.
  virtual std::optional<EventRecord> CGEventCreateMouseEvent(const EventSource& source,
                                                             EventType type, EventLocation location,
                                                             MouseButton button) = 0;
  // Delivers the event as if it came from the hardware: it passes the event taps again.
  virtual void CGEventPost(EventTapLocation location, const EventRecord& event) = 0;
  // The modifier keys held now.
  virtual EventFlags currentModifierFlags() const = 0;
};

}  // namespace tavrin::platform
