/*
 * Turns each touchpad frame into a gesture event and, on devices with a pressure axis, sometimes a
 * pressure event after it. onFrame() filters the devices and passes their properties to process(),
 * which sends both through the sink. The gesture depends on the current frame alone, while
 * pressure is compared with what was last sent for that device, kept in pressure_.
 */
#include "Platform/linux/ContactGestureEvents.h"

#include <algorithm>
#include <cmath>

#include "Platform/linux/EvdevContactAssembler.h"

namespace tavrin::linux_os {

using platform::EventRecord;
using platform::MTTouch;
using platform::PlatformTouch;
using platform::PlatformTouchPhase;

namespace {

constexpr float kMovingSpeed = 0.1f;
constexpr double kPointsPerMillimetre = 72.0 / 25.4;

std::int64_t phaseOf(const MTTouch& contact) {
  switch (contact.stage) {
    case EvdevContactAssembler::kStageMakeTouch:
      return static_cast<std::int64_t>(PlatformTouchPhase::began);
    case EvdevContactAssembler::kStageOutOfRange:
      return static_cast<std::int64_t>(PlatformTouchPhase::ended);
    default:
      // Each axis is tested by itself: a velocity of (0.09, 0.09) is stationary although its
      // length is about 0.13.
      return std::fabs(contact.normalizedVector.velocity.x) > kMovingSpeed ||
                     std::fabs(contact.normalizedVector.velocity.y) > kMovingSpeed
                 ? static_cast<std::int64_t>(PlatformTouchPhase::moved)
                 : static_cast<std::int64_t>(PlatformTouchPhase::stationary);
  }
}

}  // namespace

// The result depends on the current stage between the thresholds: a pressure of 0.55 gives stage 1
// from stage 0 or 1, but keeps stage 2. A hard press can go from 0 to 2 in one step.
std::int64_t ContactGestureEvents::nextStage(std::int64_t current, float pressure) {
  switch (current) {
    case 0:
      return pressure >= kStage2Enter ? 2 : pressure >= kStage1Enter ? 1 : 0;
    case 1:
      return pressure >= kStage2Enter ? 2 : pressure < kStage1Exit ? 0 : 1;
    default:
      return pressure < kStage1Exit ? 0 : pressure < kStage2Exit ? 1 : 2;
  }
}

ContactGestureEvents::PressureState& ContactGestureEvents::pressureState(std::int64_t deviceId) {
  for (PressureState& state : pressure_) {
    if (state.deviceId == deviceId) return state;
  }
  PressureState fresh;
  fresh.deviceId = deviceId;
  pressure_.push_back(fresh);
  return pressure_[pressure_.size() - 1];
}

void ContactGestureEvents::process(std::int64_t deviceId, std::span<const MTTouch> contacts,
                                   double timestamp, float surfaceWidth, float surfaceHeight,
                                   bool hasPressure) {
  EventRecord gesture;
  gesture.type = platform::EventType::gesture;
  gesture.timestamp = timestamp;
  gesture.deviceId = deviceId;
  float firmest = 0;
  bool touching = false;
  for (const MTTouch& contact : contacts) {
    PlatformTouch touch;
    touch.normalizedPosition = {contact.normalizedVector.position.x,
                                contact.normalizedVector.position.y};
    touch.phase = phaseOf(contact);
    // Millimetres to points: a surface 127 mm wide becomes 360 points.
    touch.deviceSize = {surfaceWidth * kPointsPerMillimetre, surfaceHeight * kPointsPerMillimetre};
    touch.identity.hash = contact.pathIndex;
    // Touches beyond the list's capacity are left out of the gesture, but still count for the
    // pressure below.
    if (gesture.touches.size() < gesture.touches.capacity()) gesture.touches.push_back(touch);
    // A contact in its last frame no longer presses, so a frame holding only such contacts counts
    // as released.
    if (contact.stage != EvdevContactAssembler::kStageOutOfRange) {
      touching = true;
      firmest = std::max(firmest, contact.zPressure);
    }
  }
  // Sent even for a frame without contacts, and before any pressure event of the same frame.
  sink_(gesture);

  if (!hasPressure) return;
  PressureState& state = pressureState(deviceId);
  const float pressure = touching ? firmest : 0.0f;
  const std::int64_t stage = touching ? nextStage(state.stage, pressure) : 0;
  // Measured against the last event sent, not the last frame, so slow changes add up: after 0.400
  // was sent, 0.406 is held back and 0.412 goes out.
  const bool changed =
      stage != state.stage || std::fabs(pressure - state.pressure) >= kPressureStep;
  // True only once per press, since active is cleared below. A touch too light to have sent any
  // event gets no closing zero either.
  const bool finalZero = !touching && state.active;
  if (!(touching ? changed : finalZero)) return;
  // Reached only when an event goes out, which keeps the stored values equal to the last ones
  // sent.
  state.stage = stage;
  state.pressure = pressure;
  state.active = touching;
  EventRecord event;
  event.type = platform::EventType::pressure;
  event.timestamp = timestamp;
  event.deviceId = deviceId;
  event.pressureStage = stage;
  event.pressure = pressure;
  sink_(event);
}

void ContactGestureEvents::onFrame(EvdevDevice& device, std::span<const MTTouch> contacts,
                                   double timestamp, std::int32_t) {
  if (device.traits().kind != TouchDeviceKind::touchpad) return;
  process(static_cast<std::int64_t>(device.multitouchId()), contacts, timestamp,
          device.surfaceWidth(), device.surfaceHeight(), device.info().hasAxis(ABS_MT_PRESSURE));
}

}  // namespace tavrin::linux_os
