#pragma once

#include <cstdint>
#include <optional>

#include "Platform/WindowEvent.h"
#include "Tavrin/touch/ContactVerdict.h"
#include "Tavrin/touch/DeviceType.h"
#include "Tavrin/touch/TouchSet.h"
#include "Tavrin/touch/TouchTimestampMap.h"

namespace tavrin {

// All surviving touches of one device in one frame. A plain value; making and copying one with
// up to 16 touches allocates nothing. Build it with designated initializers:
//   TouchEvent{.touches = set, .timestamp = t, .phaseHex = phaseDigestOfPhases(set),
//              .rawPhaseHex = phaseDigestOfRawPhases(set), .touchBeginTimestamps = begins,
//              .gestureEnded = ..., .gestureMoved = ..., .deviceId = id, .deviceType = type,
//              .touchCount = static_cast<std::int64_t>(set.size())}
struct TouchEvent {
  TouchSet touches{};            // never empty for framework frames; may be for gesture events
  double timestamp = 0;          // seconds: the frame's, or the gesture event's
  std::int64_t phaseHex = 0;     // phase digest of every touch's phase
  std::int64_t rawPhaseHex = 0;  // phase digest of the unfiltered phases
  TouchTimestampMap touchBeginTimestamps{};  // the producer's begin times after this frame
  bool gestureEnded = false;
  bool gestureMoved = false;
  std::int64_t deviceId = 0;
  std::optional<DeviceType> deviceType{};  // absent for gesture events and unknown devices
  std::int64_t touchCount = 0;             // touches.size()
  // The gesture event that produced this frame; absent for framework frames. Held as a copy of
  // the window event (with its underlying event record when it had one) rather than a
  // reference: the event then lives exactly as long as the TouchEvent without any shared
  // ownership or allocation. Readers use nsEvent->eventRecord()->flags and ->location.
  std::optional<platform::WindowEvent> nsEvent{};
  // Every contact the producer saw in this frame and what became of it: the reason a withdrawn
  // one was withdrawn, so that a user whose gesture does not fire sees why.
  ContactVerdicts verdicts{};
};

}  // namespace tavrin
