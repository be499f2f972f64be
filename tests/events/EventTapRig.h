#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "Platform/EventRecord.h"
#include "Platform/sim/SimMachine.h"
#include "Tavrin/gestures/ClickRecognizer.h"
#include "Tavrin/gestures/ForceRecognizer.h"
#include "Tavrin/interception/CGEventProcessor.h"
#include "Tavrin/interception/MainEventTap.h"
#include "Tavrin/policy/ApplicationToggle.h"
#include "Tavrin/shell/AccessibilityAuthorization.h"
#include "Tavrin/touch/TouchPhase.h"
#include "tests/support/SimEngine.h"

namespace tavrin::test {

using Lines = std::vector<std::string>;

struct Seed {
  std::string key;
  platform::SettingsValue value;
};

// The device of the trackpad's gesture events and of its presses.
inline constexpr std::int64_t kTrackpad = 42;
inline constexpr platform::EventLocation kAt{100, 200};

// One touch of a gesture event, at a normalized position.
struct GestureTouch {
  std::int64_t id;
  std::int64_t phase;
  double x = 0.5;
  double y = 0.5;
};

inline platform::EventRecord gestureRecord(double t, const std::vector<GestureTouch>& touches,
                                           std::int16_t subtype = 0) {
  platform::EventRecord record;
  record.type = platform::EventType::gesture;
  record.timestamp = t;
  record.location = kAt;
  record.deviceId = kTrackpad;
  record.subtype = subtype;
  for (const GestureTouch& touch : touches) {
    record.touches.push_back({.normalizedPosition = {touch.x, touch.y},
                              .phase = touch.phase,
                              .deviceSize = {460, 330},
                              .identity = {touch.id}});
  }
  return record;
}

// Fingers 1-3 side by side in one phase.
inline std::vector<GestureTouch> threeFingers(std::int64_t phase) {
  return {{1, phase, 0.3}, {2, phase, 0.5}, {3, phase, 0.7}};
}

inline platform::EventRecord mouseRecord(platform::EventType type, double t,
                                         platform::EventLocation at = kAt,
                                         platform::EventFlags flags = {},
                                         std::int64_t device = kTrackpad) {
  platform::EventRecord record;
  record.type = type;
  record.timestamp = t;
  record.location = at;
  record.flags = flags;
  record.deviceId = device;
  record.clickState =
      type == platform::EventType::mouseMoved || type == platform::EventType::leftMouseDragged ? 0
                                                                                               : 1;
  record.buttonNumber =
      type == platform::EventType::rightMouseDown || type == platform::EventType::rightMouseUp ? 1
                                                                                               : 0;
  return record;
}

inline platform::EventRecord pressureRecord(double t, std::int64_t stage) {
  platform::EventRecord record;
  record.type = platform::EventType::pressure;
  record.timestamp = t;
  record.location = kAt;
  record.deviceId = kTrackpad;
  record.pressureStage = stage;
  record.pressure = stage == 2 ? 0.9 : 0.3;
  return record;
}

inline std::string hex(std::uint64_t bits) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(bits));
  return text;
}

// An event as "type bButton x,y flags", the way records and results are compared.
inline std::string describe(platform::EventType type, std::int64_t button,
                            platform::EventLocation at, std::uint64_t flags) {
  char text[96];
  std::snprintf(text, sizeof text, "%u b%lld %g,%g %s", static_cast<unsigned>(type),
                static_cast<long long>(button), at.x, at.y, hex(flags).c_str());
  return text;
}

inline std::string describe(const platform::EventRecord& e) {
  return describe(e.type, e.buttonNumber, e.location, e.flags.bits());
}

struct RigSetup {
  std::vector<Seed> seeds{};
  std::string osVersion = "14.2.0";
  bool trusted = true;
  // The front application when the policy is made; none leaves the machine's default.
  std::optional<std::string> front{};
  // What the rig builds on the recognizers: the whole tap, or the processor alone.
  enum class Build { tap, processor } build = Build::tap;
  TouchViewer* viewer = nullptr;
  // Keep the notes of "middleClick", "humanClickDownUp" and "rightMouseDown" (they allocate).
  bool recordNotes = true;
};

// A simulated machine with the interception path on it: the policy, the click and force
// recognizers and either the event tap (not yet started) or a bare event processor. Settings are
// seeded before anything reads them; the pointer rests at `kAt`.
class EventTapRig {
 public:
  explicit EventTapRig(const RigSetup& setup = {})
      : engine(configFor(setup)), prepared_(prepare(engine, setup)) {
    if (setup.build == RigSetup::Build::tap) {
      tap.emplace(toggle, recognizer, force, setup.viewer, authorization);
    } else {
      processor.emplace(recognizer, force, setup.viewer, toggle);
    }
    for (const char* name : {"middleClick", "humanClickDownUp", "rightMouseDown"}) {
      if (!setup.recordNotes) break;
      engine.machine.notificationCenter().addObserver(
          name, [this](const platform::Notification& n) {
            notes.push_back(std::string(n.name) +
                            (n.object ? std::string(" ") + n.object->caseName() : ""));
          });
    }
  }

  sim::SimMachine& machine() { return engine.machine; }

  // A hardware event enters the session stream.
  void enter(const platform::EventRecord& record) {
    engine.machine.simEvents().enterHardwareEvent(record);
  }
  // Through the bare processor: "drop", or the event as it passes.
  std::string process(platform::EventRecord record) { return process(record.type, record); }
  std::string process(platform::EventType tapType, platform::EventRecord record) {
    if (processor->processEvent(tapType, record)) return "drop";
    return describe(record);
  }

  // What reached the front application; synthesized events end in " s".
  Lines delivered() const {
    Lines out;
    for (const sim::Json& d : engine.machine.recorder().valuesOf("deliver")) {
      const platform::EventLocation at{d["x"].get<double>(), d["y"].get<double>()};
      out.push_back(describe(static_cast<platform::EventType>(d["type"].get<std::uint32_t>()),
                             d["button"].get<std::int64_t>(), at, d["flags"].get<std::uint64_t>()) +
                    (d["synthetic"].get<bool>() ? " s" : ""));
    }
    return out;
  }
  // The tap life cycle: "create 0x2000001e", "enable", ...
  Lines tapOps() const {
    Lines out;
    for (const sim::Json& t : engine.machine.recorder().valuesOf("tap")) {
      std::string op = t["op"].get<std::string>();
      if (t.contains("mask")) op += " " + hex(t["mask"].get<std::uint64_t>());
      out.push_back(op);
    }
    return out;
  }
  Lines syslog() const {
    Lines out;
    for (const sim::Json& s : engine.machine.recorder().valuesOf("syslog")) {
      out.push_back(s["level"].get<std::string>() + " " + s["text"].get<std::string>());
    }
    return out;
  }
  void clearRecords() {
    engine.machine.recorder().clear();
    notes.clear();
  }

  SimEngine engine;

 private:
  static sim::SimMachineConfig configFor(const RigSetup& setup) {
    sim::SimMachineConfig config;
    config.osVersion = setup.osVersion;
    return config;
  }
  static bool prepare(SimEngine& engine, const RigSetup& setup) {
    for (const Seed& seed : setup.seeds) engine.seed(seed.key, seed.value);
    engine.machine.simAccessibility().setTrusted(setup.trusted);
    if (setup.front)
      engine.machine.simWorkspace().setFront(platform::RunningApplication{
          .bundleIdentifier = setup.front, .localizedName = *setup.front});
    engine.machine.simEvents().setPointer(kAt);
    return true;
  }
  [[maybe_unused]] bool prepared_;

 public:
  ApplicationToggle toggle;
  ClickRecognizer recognizer;
  ForceRecognizer force;
  std::optional<CGEventProcessor> processor;
  AccessibilityAuthorization authorization{engine.machine};
  std::optional<MainEventTap> tap;
  Lines notes;
};

}  // namespace tavrin::test
