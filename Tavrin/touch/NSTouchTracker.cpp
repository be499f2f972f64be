#include "Tavrin/touch/NSTouchTracker.h"

#include "Tavrin/touch/TouchEventObserver.h"
#include "Tavrin/touch/TouchPhase.h"

namespace tavrin {

using platform::PlatformTouch;
using platform::PlatformTouchList;

namespace {

constexpr double kThumbBandHeight = 0.03;  // normalized, from the edge nearest the user
constexpr double kThumbReleaseHeight = 0.08;
constexpr double kThumbRestSeconds = 0.1;  // resting longer than this while another finger is down

}  // namespace

// The steps marked inline run for every event or every touch: made part of the event's code
// they cost no call, which costs more than most of them.
inline NSTouchTracker::DeviceTouches& NSTouchTracker::touchesOf(std::int64_t deviceId) {
  DeviceTouches* unused = nullptr;
  DeviceTouches* idlest = &devices_[0];
  for (DeviceTouches& device : devices_) {
    if (device.inUse && device.deviceId == deviceId) return device;
    if (!device.inUse && unused == nullptr) unused = &device;
    if (device.lastEvent < idlest->lastEvent) idlest = &device;
  }
  DeviceTouches& taken = unused != nullptr ? *unused : *idlest;
  taken = DeviceTouches{};
  taken.deviceId = deviceId;
  taken.inUse = true;
  return taken;
}

[[gnu::hot]] TouchEvent NSTouchTracker::processGestureEvent(const platform::WindowEvent& event) {
  const PlatformTouchList& allTouches = event.allTouches();
  const double timestamp = event.timestamp();
  current_ = &touchesOf(event.deviceID());
  current_->lastEvent = ++eventCount_;

  // Built in place and returned without a copy: a touch event is a few kilobytes.
  TouchEvent touchEvent;
  TouchSet& touches = touchEvent.touches;
  std::size_t movingCount = 0;
  // The raw digest counts every touch of the event, the other answers the touches reported.
  PhaseTally phases;
  for (const PlatformTouch& platformTouch : allTouches) {
    const std::size_t countBefore = touches.size();
    const std::int64_t phase = convertTouch(platformTouch, allTouches, timestamp, touches);
    const bool touch = phase != TouchPhase::none;
    const bool taken = touches.size() > countBefore;
    phases.addRawPhase(platformTouch.phase);
    if (taken) phases.addPhase(phase);
    // Withdrawn: suppressed while it touches, or reported ended while it does not end.
    const bool withdrawn = platformTouch.phase != TouchPhase::none &&
                           platformTouch.phase != TouchPhase::ended &&
                           (phase == TouchPhase::none || phase == TouchPhase::ended);
    if (touch || withdrawn) {
      touchEvent.verdicts.add({platformTouch.identity.hash,
                               {static_cast<float>(platformTouch.normalizedPosition.x),
                                static_cast<float>(platformTouch.normalizedPosition.y)},
                               0,
                               0,
                               0,
                               withdrawn ? TouchRejection::restingThumb : TouchRejection::none});
    }
    // Counted only when the set takes it, so that "all moving" is about the touches reported.
    if (taken && phase == TouchPhase::moved) ++movingCount;
  }

  const bool gestureEnded = !phases.anyInContact && phases.anyLeft;
  if (gestureEnded) current_->touchBeginTimestamps.clear();
  touchEvent.timestamp = timestamp;
  touchEvent.phaseHex = phases.phaseHex;
  touchEvent.rawPhaseHex = phases.rawPhaseHex;
  touchEvent.touchBeginTimestamps = current_->touchBeginTimestamps;
  touchEvent.gestureEnded = gestureEnded;
  touchEvent.gestureMoved = movingCount == touches.size();
  touchEvent.deviceId = event.deviceID();
  touchEvent.deviceType = std::nullopt;
  touchEvent.touchCount = static_cast<std::int64_t>(touches.size());
  touchEvent.nsEvent.emplace(event);
  reportTouchEvent(touchEvent);
  return touchEvent;
}

inline std::int64_t NSTouchTracker::convertTouch(const PlatformTouch& touch,
                                                 const PlatformTouchList& allTouches,
                                                 double timestamp, TouchSet& touches) {
  const std::int64_t id = touch.identity.hash;
  const std::int64_t rawPhase = touch.phase;
  const std::int64_t phase = bottomThumbFilter(touch, rawPhase, allTouches, timestamp);

  if (phase == TouchPhase::began) current_->touchBeginTimestamps.set(id, timestamp);
  if (phase == TouchPhase::none) return TouchPhase::none;
  const TouchStringId& stringId = stringIds_.stringId(id, current_->touchBeginTimestamps.find(id));
  // After the string id, so that an ended touch still carries its begin time.
  if (phase == TouchPhase::ended) current_->touchBeginTimestamps.erase(id);

  // Made in place in the set: a touch is a large record, and most events keep it.
  touches.insertMade([&] {
    return Touch{
        .pos = {static_cast<float>(touch.normalizedPosition.x),
                static_cast<float>(touch.normalizedPosition.y)},
        .phase = phase,
        .rawPhase = rawPhase,
        .deviceWidth = static_cast<float>(touch.deviceSize.width),
        .deviceHeight = static_cast<float>(touch.deviceSize.height),
        .id = id,
        .stringId = stringId,
        .touchOrigin = TouchOrigin::nsEvent,
    };
  });
  return phase;
}

inline std::int64_t NSTouchTracker::bottomThumbFilter(const PlatformTouch& touch,
                                                      std::int64_t phase,
                                                      const PlatformTouchList& allTouches,
                                                      double timestamp) {
  if (phase == TouchPhase::none) return TouchPhase::none;
  const std::int64_t id = touch.identity.hash;
  const double y = touch.normalizedPosition.y;

  // An identity that begins anew is a new contact: whatever is remembered of it belongs to an
  // earlier one whose end was never seen.
  if (phase == TouchPhase::began) current_->restingBottomThumb.erase(id);

  if (current_->restingBottomThumb.contains(id)) {
    // Its lift comes first: a withdrawn thumb lifting alone is no new touch that never ends.
    if (phase == TouchPhase::ended || phase == TouchPhase::cancelled) {
      current_->restingBottomThumb.erase(id);
      return TouchPhase::none;  // consumers dropped it when it was withdrawn
    }
    if (allTouches.size() == 1) {
      current_->restingBottomThumb.erase(id);
      return TouchPhase::began;  // alone on the surface: a new touch
    }
    if (y > kThumbReleaseHeight) {
      current_->restingBottomThumb.erase(id);
      return TouchPhase::began;  // moved up: an ordinary touch now
    }
    return TouchPhase::none;
  }

  // A touch whose begin was never seen has no begin time and is never taken for a thumb.
  const std::optional<double> began = current_->touchBeginTimestamps.find(id);
  if (y < kThumbBandHeight && allTouches.size() >= 2 && began &&
      timestamp - *began > kThumbRestSeconds) {
    current_->restingBottomThumb.insert(id);
    return TouchPhase::ended;  // reported ended once so that consumers drop it
  }
  return phase;
}

}  // namespace tavrin
