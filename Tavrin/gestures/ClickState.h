#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Platform/EventConstants.h"

namespace tavrin {

// What the click machinery knows between events: the arming written by the touch side, the
// press taken over by the mouse side, and pan mode. A plain value, read and written as a whole
// under the `ClickRecognizer`'s lock.
struct ClickState {
  bool stopNextMouseDown = false;              // the next left press belongs to the gesture
  bool stopNextMouseUp = false;                // a press was taken over; its release is still due
  bool gestureEngaged = false;                 // the finger pattern is on the surface now
  std::optional<double> mouseDownTimeStamp{};  // last press seen, event time base (seconds)
  bool disregardMiddle = false;  // pan mode: a middle press is held past its physical release
  std::optional<platform::EventFlags> upFlags{};  // flags of the release swallowed in pan mode
  // The device whose touches armed the state or hold pan mode; only their lift or loss ends it.
  // Set while armed or in pan mode, else empty.
  std::optional<std::int64_t> touchDevice{};

  friend bool operator==(const ClickState&, const ClickState&) = default;
};

// "{down engaged up pan t=1.5 upFlags=0x100000}": the fields that are set, for messages.
std::string toString(const ClickState& state);

}  // namespace tavrin
