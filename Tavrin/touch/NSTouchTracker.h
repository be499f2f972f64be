#pragma once

#include <array>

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
// What it remembers is kept per device (the event's device id), so that one trackpad's touches
// never end or start another's.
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

  // Of the device of the last event.
  const TouchTimestampMap& touchBeginTimestamps() const { return current_->touchBeginTimestamps; }
  const TouchIdSet& restingBottomThumb() const { return current_->restingBottomThumb; }

 private:
  // The touch's phase in this event; unless it is none (suppressed), its touch joins `touches`
  // (kept out when an equal one is held there).
  std::int64_t convertTouch(const platform::PlatformTouch& touch,
                            const platform::PlatformTouchList& allTouches, double timestamp,
                            TouchSet& touches);
  std::int64_t bottomThumbFilter(const platform::PlatformTouch& touch, std::int64_t phase,
                                 const platform::PlatformTouchList& allTouches, double timestamp);

  // What is remembered of one device's touches.
  struct DeviceTouches {
    std::int64_t deviceId = 0;
    bool inUse = false;
    std::uint64_t lastEvent = 0;  // event counter of its last event, to pick a slot to reuse
    TouchTimestampMap touchBeginTimestamps;
    TouchIdSet restingBottomThumb;
  };
  // Devices followed at once; beyond that the longest idle one makes way.
  static constexpr std::size_t kDevices = 4;
  DeviceTouches& touchesOf(std::int64_t deviceId);

  std::array<DeviceTouches, kDevices> devices_{};
  DeviceTouches* current_ = &devices_[0];
  std::uint64_t eventCount_ = 0;
  TouchStringIdCache stringIds_;
};

}  // namespace tavrin
