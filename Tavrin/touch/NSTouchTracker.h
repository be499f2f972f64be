#pragma once

#include <cstdint>

#include "Platform/PlatformTouch.h"
#include "Platform/WindowEvent.h"
#include "Tavrin/touch/TouchEvent.h"
#include "Tavrin/touch/TouchIdSet.h"
#include "Tavrin/touch/TouchStringIdCache.h"
#include "Tavrin/touch/TouchTimestampMap.h"

namespace tavrin {

// Turns the touches the window system attaches to a gesture event into a touch event of the
// same shape as the multitouch path makes, following each touch's begin time and withdrawing a
// thumb that rests at the edge nearest the user. These touches carry no absolute position, no
// velocity and no device kind.
//
// Called by the event processor for each gesture event on the event-tap thread, never by two
// threads at once: it has no lock. A steady event allocates nothing.
class NSTouchTracker {
 public:
  NSTouchTracker() = default;
  NSTouchTracker(const NSTouchTracker&) = delete;
  NSTouchTracker& operator=(const NSTouchTracker&) = delete;

  // Always a value, possibly with no touches; it keeps a copy of `event` in `nsEvent`.
  TouchEvent processGestureEvent(const platform::WindowEvent& event);

  const TouchTimestampMap& touchBeginTimestamps() const { return touchBeginTimestamps_; }
  const TouchIdSet& restingBottomThumb() const { return restingBottomThumb_; }

 private:
  // None when the touch is suppressed in this event.
  std::optional<Touch> convertTouch(const platform::PlatformTouch& touch,
                                    const platform::PlatformTouchList& allTouches,
                                    double timestamp);
  std::int64_t bottomThumbFilter(const platform::PlatformTouch& touch, std::int64_t phase,
                                 const platform::PlatformTouchList& allTouches, double timestamp);

  TouchTimestampMap touchBeginTimestamps_;
  TouchIdSet restingBottomThumb_;
  TouchStringIdCache stringIds_;
};

}  // namespace tavrin
