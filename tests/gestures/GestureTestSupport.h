#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Platform/WindowEvent.h"
#include "Platform/sim/SimMachine.h"
#include "Tavrin/touch/TouchEvent.h"
#include "Tavrin/touch/TouchPhase.h"

namespace tavrin::test {

// One finger of a frame, in device units (positions are compared by absPos).
struct Finger {
  std::int64_t id;
  std::int64_t phase;
  float x = 50;
  float y = 40;
};

inline Touch touchOf(const Finger& f, TouchOrigin origin) {
  return Touch{
      .pos = {f.x / 100.0f, f.y / 80.0f},
      .absPos = origin == TouchOrigin::mtEvent ? std::optional(TouchPoint{f.x, f.y}) : std::nullopt,
      .phase = f.phase,
      .rawPhase = f.phase,
      .deviceWidth = 100,
      .deviceHeight = 80,
      .id = f.id,
      .stringId = makeTouchStringId(f.id, std::nullopt),
      .touchOrigin = origin};
}

// A touch event as the trackers make it: digest, ended flag and count follow from the fingers.
inline TouchEvent frame(double timestamp, const std::vector<Finger>& fingers,
                        std::optional<platform::WindowEvent> nsEvent = std::nullopt) {
  const TouchOrigin origin = nsEvent ? TouchOrigin::nsEvent : TouchOrigin::mtEvent;
  TouchSet touches;
  for (const Finger& f : fingers) touches.insert(touchOf(f, origin));
  const std::int64_t digest = phaseDigestOfPhases(touches);
  return TouchEvent{.touches = touches,
                    .timestamp = timestamp,
                    .phaseHex = digest,
                    .rawPhaseHex = digest,
                    .gestureEnded = !touches.empty() && (digest & 0xFF) == 0,
                    .deviceId = 7,
                    .touchCount = static_cast<std::int64_t>(touches.size()),
                    .nsEvent = nsEvent};
}

// `count` fingers with ids 1.. in one phase; finger 1 shifted by `dx`.
inline std::vector<Finger> fingers(int count, std::int64_t phase, float dx = 0) {
  std::vector<Finger> out;
  for (int i = 1; i <= count; ++i) {
    out.push_back(Finger{i, phase, 20.0f * static_cast<float>(i) + (i == 1 ? dx : 0), 40});
  }
  return out;
}

// A gesture event with an event record carrying these flags.
inline platform::WindowEvent gestureEvent(platform::EventFlags flags) {
  platform::EventRecord record;
  record.type = platform::EventType::gesture;
  record.flags = flags;
  return platform::WindowEvent::fromEventRecord(static_cast<const platform::EventRecord&>(record));
}

// Each delivered event as "type button x,y flags".
inline std::vector<std::string> delivered(const sim::SimMachine& machine) {
  std::vector<std::string> out;
  for (const sim::Json& d : machine.recorder().valuesOf("deliver")) {
    out.push_back(std::to_string(d["type"].get<int>()) + " " +
                  std::to_string(d["button"].get<int>()) + " " + d["x"].dump() + "," +
                  d["y"].dump() + " " + d["flags"].dump());
  }
  return out;
}

using Lines = std::vector<std::string>;

// The middle press and release of a recognised gesture at the pointer the tests put at (100, 200).
inline const Lines kMiddleClickAtPointer = {"25 2 100,200 0", "26 2 100,200 0"};

}  // namespace tavrin::test
