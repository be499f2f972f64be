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

// Where a posted event enters the event stream, and where a tap is installed.
enum class EventTapLocation : std::uint32_t { hid = 0, session = 1 };
enum class EventTapPlacement : std::uint32_t { headInsert = 0, tailAppend = 1 };
enum class EventTapOptions : std::uint32_t { defaultTap = 0, listenOnly = 1 };

// A tap's handle and its run-loop source; 0 is none.
using EventTapRef = std::uint64_t;
using RunLoopSourceRef = std::uint64_t;

// Called for every event of the tap's mask, on the thread whose run loop holds the tap's source.
// Returns the event to pass it (changed in place or not) or nullptr to drop it. For the notices
// that the tap was switched off, `type` is one of the notice types.
using EventTapCallback = EventRecord* (*)(EventType type, EventRecord* event, void* context);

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
  // The modifier whose click the application may make a middle click: one the button events
  // carry on this system. By default the function key; none where no modifier can be read.
  virtual std::optional<EventFlags> modifierClickFlag() const { return EventFlags::secondaryFn; }

  // An active tap on the session stream; 0 when access is not granted.
  virtual EventTapRef CGEventTapCreate(EventTapLocation location, EventTapPlacement placement,
                                       EventTapOptions options, std::uint64_t eventsOfInterest,
                                       EventTapCallback callback, void* context) = 0;
  virtual RunLoopSourceRef CFMachPortCreateRunLoopSource(EventTapRef tap, std::int64_t order) = 0;
  // Adds the source to the calling thread's run loop in the common modes.
  virtual void CFRunLoopAddSourceToCurrentRunLoop(RunLoopSourceRef source) = 0;
  virtual void CFRunLoopSourceInvalidate(RunLoopSourceRef source) = 0;
  // Releases a tap for good: it leaves the event stream and its handle and source are dead. A tap
  // that is replaced is released, or every replacement would leave one more in the stream.
  virtual void CFMachPortInvalidate(EventTapRef tap) = 0;
  // Runs the calling thread's run loop until `CFRunLoopStopCurrent` ends the run.
  virtual void CFRunLoopRunCurrent() = 0;
  virtual void CFRunLoopStopCurrent() = 0;
  virtual void CGEventTapEnable(EventTapRef tap, bool enable) = 0;
  virtual bool CGEventTapIsEnabled(EventTapRef tap) const = 0;
};

}  // namespace tavrin::platform
