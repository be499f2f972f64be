#pragma once

#include <memory>
#include <vector>

#include "tests/events/EventTapRig.h"

// The intercepted-event workloads shared by the benchmarks and the allocation tests: a started
// event tap on a simulated machine, and the events that go through it, each passed through the
// live taps with `SimEventStream::intercept` (no delivery, no records).
namespace tavrin::bench {

using platform::EventRecord;
using platform::EventType;
using P = TouchPhase;

enum class TapWorkload {
  pressReleaseArmed,    // left press/release pairs, three fingers armed: changed in place
  pointerMoved,         // pointer motion, intercepted for the trackpad pan mode
  dragDuringMiddle,     // left drags of a middle press, changed in place (mutateMouseDragEvents)
  threeTouchGestures,   // gesture events with three touches, three-finger click and tap on
  excludedApplication,  // press/release pairs while the front application is excluded
};

struct TapBench {
  std::unique_ptr<test::EventTapRig> rig;
  // One round of events; each is copied before it passes, as the stream hands over its own.
  std::vector<EventRecord> round;
  // What each event of the round must look like after the pass, to check the work was done.
  std::vector<EventType> expectedTypes;
  double nextTimestamp = 0;

  // Passes one round; false when an event did not come out as expected.
  bool runRound() {
    bool ok = true;
    for (std::size_t i = 0; i < round.size(); ++i) {
      EventRecord event = round[i];
      event.timestamp += nextTimestamp;
      const bool passed = rig->machine().simEvents().intercept(event);
      ok = ok && passed && event.type == expectedTypes[i];
    }
    nextTimestamp += 1.0;
    return ok;
  }
};

inline std::vector<test::Seed> seedsFor(TapWorkload workload) {
  switch (workload) {
    case TapWorkload::pressReleaseArmed:
      return {{"trackpadThreeClick", true}};
    case TapWorkload::pointerMoved:
      return {{"trackpadThreeClick", true},
              {"cadTrackpadPan", true},
              {"generateTrackpadDragEvents", true}};
    case TapWorkload::dragDuringMiddle:
      return {
          {"trackpadThreeClick", true}, {"mouseThreeClick", true}, {"mutateMouseDragEvents", true}};
    case TapWorkload::threeTouchGestures:
      return {{"trackpadThreeClick", true}, {"trackpadThreeTap", true}};
    case TapWorkload::excludedApplication:
      return {{"trackpadThreeClick", true},
              {"disabledApps", std::string(R"(["com.example.Excluded"])")}};
  }
  return {};
}

inline TapBench makeTapBench(TapWorkload workload) {
  test::RigSetup setup;
  setup.seeds = seedsFor(workload);
  setup.recordNotes = false;
  if (workload == TapWorkload::excludedApplication) setup.front = "com.example.Excluded";
  TapBench bench{std::make_unique<test::EventTapRig>(setup), {}, {}, 1000.0};
  test::EventTapRig& rig = *bench.rig;
  rig.tap->startTap();
  auto add = [&bench](EventRecord event, EventType expected) {
    bench.round.push_back(event);
    bench.expectedTypes.push_back(expected);
  };
  switch (workload) {
    case TapWorkload::pressReleaseArmed:
    case TapWorkload::excludedApplication: {
      const bool excluded = workload == TapWorkload::excludedApplication;
      EventRecord began = test::gestureRecord(1.0, test::threeFingers(P::began));
      rig.machine().simEvents().intercept(began);
      add(test::mouseRecord(EventType::leftMouseDown, 0.0),
          excluded ? EventType::leftMouseDown : EventType::otherMouseDown);
      add(test::mouseRecord(EventType::leftMouseUp, 0.1),
          excluded ? EventType::leftMouseUp : EventType::otherMouseUp);
      break;
    }
    case TapWorkload::pointerMoved:
      add(test::mouseRecord(EventType::mouseMoved, 0.0, {110, 210}), EventType::mouseMoved);
      add(test::mouseRecord(EventType::mouseMoved, 0.01, {111, 211}), EventType::mouseMoved);
      break;
    case TapWorkload::dragDuringMiddle: {
      EventRecord began = test::gestureRecord(1.0, test::threeFingers(P::began));
      rig.machine().simEvents().intercept(began);
      EventRecord press = test::mouseRecord(EventType::leftMouseDown, 1.05);
      rig.machine().simEvents().intercept(press);
      add(test::mouseRecord(EventType::leftMouseDragged, 0.0, {110, 210}),
          EventType::otherMouseDragged);
      add(test::mouseRecord(EventType::leftMouseDragged, 0.01, {111, 211}),
          EventType::otherMouseDragged);
      break;
    }
    case TapWorkload::threeTouchGestures: {
      EventRecord began = test::gestureRecord(1.0, test::threeFingers(P::began));
      rig.machine().simEvents().intercept(began);
      std::vector<test::GestureTouch> moving = test::threeFingers(P::moved);
      add(test::gestureRecord(0.0, moving), EventType::gesture);
      for (test::GestureTouch& touch : moving) touch.x += 0.01;
      add(test::gestureRecord(0.01, moving), EventType::gesture);
      add(test::gestureRecord(0.02, test::threeFingers(P::stationary)), EventType::gesture);
      break;
    }
  }
  return bench;
}

}  // namespace tavrin::bench
