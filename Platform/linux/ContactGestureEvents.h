#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "Platform/EventRecord.h"
#include "Platform/InlineVector.h"
#include "Platform/MTTouch.h"
#include "Platform/linux/EvdevDevice.h"

namespace tavrin::linux_os {

// Builds the window system's gesture and pressure events from contact frames, for the default
// path that reads trackpads without the multitouch framework: Linux has no such events, so the
// frames of the evdev reader stand in for them.
//
// Gesture event (type 29), one per frame: every contact of the frame as a touch — normalized
// position, identity hash = the contact's path index, device size = the surface in points
// (1/72 inch), phase began (first frame), ended (last frame), moved while its velocity on an
// axis exceeds 0.1 (the trackers' "moving"), stationary otherwise.
//
// Pressure event (type 34), on devices with a pressure axis: pressure = the firmest contact's
// share of the axis range (0-1), stage by thresholds with hysteresis, so that a press resting
// on a threshold does not flicker:
//   stage 0 → 1 at 0.30 or more, 1 → 0 below 0.25;
//   stage 1 → 2 at 0.60 or more, 2 → 1 below 0.50 (and to 0 below 0.25 straight away).
// One is sent when the stage changes or the pressure moved by 0.01 or more since the last one
// sent, and a last one with stage 0 and pressure 0 when the contacts are gone.
// Events carry the frame's timestamp and the device's multitouch id. Called on the reader
// thread; the sink must not block. A steady frame allocates nothing (up to 16 devices with
// pressure and 16 touches a frame).
class ContactGestureEvents : public EvdevFrameObserver {
 public:
  static constexpr float kStage1Enter = 0.30f;
  static constexpr float kStage1Exit = 0.25f;
  static constexpr float kStage2Enter = 0.60f;
  static constexpr float kStage2Exit = 0.50f;
  static constexpr float kPressureStep = 0.01f;

  using Sink = std::function<void(const platform::EventRecord& event)>;
  explicit ContactGestureEvents(Sink sink) : sink_(std::move(sink)) {}

  // One frame of a device with this id and surface (millimetres).
  void process(std::int64_t deviceId, std::span<const platform::MTTouch> contacts, double timestamp,
               float surfaceWidth, float surfaceHeight, bool hasPressure);

  void onFrame(EvdevDevice& device, std::span<const platform::MTTouch> contacts, double timestamp,
               std::int32_t frameNumber) override;

  // The stage after `current` for a pressure.
  static std::int64_t nextStage(std::int64_t current, float pressure);

 private:
  struct PressureState {
    std::int64_t deviceId = 0;
    std::int64_t stage = 0;
    float pressure = 0;
    bool active = false;  // a pressure event other than the final zero was sent
  };
  PressureState& pressureState(std::int64_t deviceId);

  Sink sink_;
  platform::InlineVector<PressureState, 16> pressure_;
};

}  // namespace tavrin::linux_os
