#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "Platform/WindowEvent.h"
#include "Tavrin/gestures/ClickRecognizer.h"
#include "Tavrin/gestures/ClickTracker.h"
#include "Tavrin/gestures/TrackpadClickSupport.h"
#include "Tavrin/touch/TouchEvent.h"
#include "Tavrin/touch/TouchPhase.h"
#include "tests/support/SimEngine.h"

namespace tavrin::test {

struct Seed {
  std::string key;
  platform::SettingsValue value;
};

inline constexpr std::int64_t kDevice = 7;
inline constexpr platform::EventLocation kPointer{300, 400};

// A touch event of `count` resting fingers at the given x positions (0.5 for the rest), or the
// end of the gesture.
inline TouchEvent fingersAt(std::vector<float> xs, float y = 0.5f, bool ended = false) {
  TouchSet set;
  for (std::size_t i = 0; i < xs.size(); ++i) {
    const std::int64_t phase = ended ? TouchPhase::ended : TouchPhase::stationary;
    set.insert(Touch{.pos = {xs[i], y},
                     .phase = phase,
                     .rawPhase = phase,
                     .deviceWidth = 100,
                     .deviceHeight = 80,
                     .id = static_cast<std::int64_t>(i),
                     .touchOrigin = TouchOrigin::mtEvent});
  }
  return TouchEvent{.touches = set,
                    .timestamp = 1,
                    .phaseHex = phaseDigestOfPhases(set),
                    .rawPhaseHex = phaseDigestOfRawPhases(set),
                    .gestureEnded = ended,
                    .deviceId = kDevice,
                    .touchCount = static_cast<std::int64_t>(set.size())};
}

inline TouchEvent fingers(int count) {
  return fingersAt(std::vector<float>(static_cast<std::size_t>(count), 0.5f));
}

inline TouchEvent lifted() {
  return fingersAt({}, 0.5f, true);
}

inline platform::EventRecord mouseRecord(platform::EventType type, double t,
                                         platform::EventLocation at = {100, 200},
                                         platform::EventFlags flags = {},
                                         std::int64_t device = kDevice) {
  platform::EventRecord record;
  record.type = type;
  record.timestamp = t;
  record.location = at;
  record.flags = flags;
  record.deviceId = device;
  record.clickState = 1;
  record.buttonNumber =
      type == platform::EventType::rightMouseDown || type == platform::EventType::rightMouseUp ? 1
                                                                                               : 0;
  return record;
}

inline std::string hex(std::uint64_t bits) {
  char text[24];
  std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(bits));
  return text;
}

// A simulated machine with the click machinery on it: one recognizer, its trackpad support and
// the click tracker, seeded before the settings are first read. The pointer rests at `kPointer`.
class ClickRig {
 public:
  explicit ClickRig(const std::vector<Seed>& seeds = {})
      : seeded_(applySeeds(engine, seeds)), trackpad(recognizer), tracker() {
    engine.machine.simEvents().setPointer(kPointer);
    for (const char* name : {"middleClick", "humanClickDownUp", "rightMouseDown"}) {
      engine.machine.notificationCenter().addObserver(
          name, [this](const platform::Notification& n) {
            notes.push_back(std::string(n.name) +
                            (n.object ? std::string(" ") + n.object->caseName() : ""));
          });
    }
  }

  // One physical event through the tracker and the recognizer, as the event processor hands it
  // over: "drop", or what passes as "type bButton fFlags".
  std::string mouse(platform::EventRecord record) {
    platform::WindowEvent event = platform::WindowEvent::viewOf(record);
    tracker.track(record.type, event);
    const bool drop = recognizer.processMouseEvent(record.type, event);
    if (drop) return "drop";
    return std::to_string(static_cast<std::uint32_t>(record.type)) + " b" +
           std::to_string(record.buttonNumber) + " f" + hex(record.flags.bits());
  }

  // Each synthesized event that reached the application, as "type button x,y flags".
  std::vector<std::string> delivered() const {
    std::vector<std::string> out;
    for (const sim::Json& d : engine.machine.recorder().valuesOf("deliver")) {
      out.push_back(std::to_string(d["type"].get<int>()) + " " +
                    std::to_string(d["button"].get<int>()) + " " + d["x"].dump() + "," +
                    d["y"].dump() + " " + hex(d["flags"].get<std::uint64_t>()));
    }
    return out;
  }

  SimEngine engine;

 private:
  static bool applySeeds(SimEngine& engine, const std::vector<Seed>& seeds) {
    for (const Seed& seed : seeds) engine.seed(seed.key, seed.value);
    return true;
  }
  [[maybe_unused]] bool seeded_;

 public:
  ClickRecognizer recognizer;
  TrackpadClickSupport trackpad;
  ClickTracker tracker;
  std::vector<std::string> notes;
};

}  // namespace tavrin::test
