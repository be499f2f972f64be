/*
 * Measures the time and heap allocations of click handling, fed with synthetic touch frames and
 * mouse records. Each benchmark builds an engine, then the recognizer and its support object, and
 * reads the allocation count just before the loop so that setup is left out. A custom counter
 * reports the average per iteration.
 */
#include <benchmark/benchmark.h>

#include "Tavrin/gestures/ClickRecognizer.h"
#include "Tavrin/gestures/ClickTracker.h"
#include "Tavrin/gestures/MouseClickSupport.h"
#include "Tavrin/gestures/TrackpadClickSupport.h"
#include "Tavrin/touch/TouchPhase.h"
#include "bench/AllocationCounter.h"
#include "tests/support/SimEngine.h"

namespace tavrin {
namespace {

using platform::EventType;

// Fingers get ids 0, 1, 2 in argument order and share the height 0.5. Both phases of a touch are
// equal, and the two digests are computed only once the set is full.
TouchEvent restingFingers(std::initializer_list<float> xs, bool ended = false) {
  TouchSet set;
  std::int64_t id = 0;
  for (float x : xs) {
    const std::int64_t phase = ended ? TouchPhase::ended : TouchPhase::stationary;
    set.insert(Touch{.pos = {x, 0.5f},
                     .phase = phase,
                     .rawPhase = phase,
                     .deviceWidth = 100,
                     .deviceHeight = 80,
                     .id = id++,
                     .touchOrigin = TouchOrigin::mtEvent});
  }
  return TouchEvent{.touches = set,
                    .timestamp = 1,
                    .phaseHex = phaseDigestOfPhases(set),
                    .rawPhaseHex = phaseDigestOfRawPhases(set),
                    .gestureEnded = ended,
                    .deviceId = 7,
                    .touchCount = static_cast<std::int64_t>(set.size())};
}

platform::EventRecord mouseRecord(EventType type, double t) {
  platform::EventRecord record;
  record.type = type;
  record.timestamp = t;
  record.location = {100, 200};
  record.deviceId = 7;
  record.clickState = 1;
  return record;
}

// kAvgIterations divides by the iteration count: 500 allocations over 1000 iterations show as 0.5.
void reportAllocations(benchmark::State& state, long before) {
  state.counters["allocs/iter"] = benchmark::Counter(
      static_cast<double>(bench::allocationsSoFar() - before), benchmark::Counter::kAvgIterations);
}

// The default path: three fingers rest, the press and release are changed into button 2 in
// place, each with its "middleClick" notification (one observer listening).
void BM_ThreeFingerPressReleaseInPlace(benchmark::State& state) {
  test::SimEngine engine;
  ClickRecognizer recognizer;
  TrackpadClickSupport trackpad(recognizer);
  ClickTracker tracker;
  int heard = 0;
  engine.machine.notificationCenter().addObserver(
      "middleClick", [&heard](const platform::Notification&) { ++heard; });
  // Reported once, outside the loop: no later frame lifts the fingers, so each press meets the
  // same three.
  trackpad.processTouchEvent(restingFingers({0.3f, 0.5f, 0.7f}));
  double t = 1;
  const std::int64_t before = bench::allocationsSoFar();
  for (auto _ : state) {
    // A fresh record each time, because the last one has been changed in place.
    platform::EventRecord down = mouseRecord(EventType::leftMouseDown, t);
    platform::WindowEvent downEvent = platform::WindowEvent::viewOf(down);
    tracker.track(EventType::leftMouseDown, downEvent);
    benchmark::DoNotOptimize(recognizer.processMouseEvent(EventType::leftMouseDown, downEvent));
    platform::EventRecord up = mouseRecord(EventType::leftMouseUp, t + 0.1);
    platform::WindowEvent upEvent = platform::WindowEvent::viewOf(up);
    tracker.track(EventType::leftMouseUp, upEvent);
    benchmark::DoNotOptimize(recognizer.processMouseEvent(EventType::leftMouseUp, upEvent));
    benchmark::DoNotOptimize(up.type);
    // Presses fall at 1, 2, 3 and their releases 0.1 later, so time moves forward.
    t += 1;
  }
  reportAllocations(state, before);
  // Two notifications per iteration, so 1000 iterations must give 2000; otherwise the figure would
  // time events that were passed through unchanged.
  if (heard != 2 * static_cast<int>(state.iterations())) state.SkipWithError("not changed");
}
BENCHMARK(BM_ThreeFingerPressReleaseInPlace);

// One trackpad frame, alternating three resting fingers and two.
void BM_TrackpadClickSupportTouchEvent(benchmark::State& state) {
  test::SimEngine engine;
  ClickRecognizer recognizer;
  TrackpadClickSupport trackpad(recognizer);
  const TouchEvent frames[] = {restingFingers({0.3f, 0.5f, 0.7f}), restingFingers({0.3f, 0.5f})};
  std::size_t i = 0;
  const std::int64_t before = bench::allocationsSoFar();
  for (auto _ : state) {
    // The index goes 0, 1, 0, 1, so the finger count changes with every frame and no call repeats
    // the previous one.
    trackpad.processTouchEvent(frames[i++ & 1]);
  }
  reportAllocations(state, before);
}
BENCHMARK(BM_TrackpadClickSupportTouchEvent);

// One mouse frame: one finger in the centre zone, then two on the right part.
void BM_MouseClickSupportTouchEvent(benchmark::State& state) {
  test::SimEngine engine;
  // Seeded before the support object exists, so it finds the values whenever it reads them.
  engine.seed("mouseOneCenter", true);
  engine.seed("mouseTwoClick", true);
  engine.seed("mouseTwoClickSide", std::int64_t{1});
  ClickRecognizer recognizer;
  MouseClickSupport mouse(recognizer);
  const TouchEvent frames[] = {restingFingers({0.45f}), restingFingers({0.5f, 0.9f})};
  std::size_t i = 0;
  const std::int64_t before = bench::allocationsSoFar();
  for (auto _ : state) {
    mouse.processTouchEvent(frames[i++ & 1]);
  }
  reportAllocations(state, before);
  // A static call, made after the figures are taken so that its cost stays out of them.
  MouseClickSupport::resetForTesting();
}
BENCHMARK(BM_MouseClickSupportTouchEvent);

}  // namespace
}  // namespace tavrin
