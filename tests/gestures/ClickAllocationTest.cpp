/*
 * Proves that a full click, from touch frames through press and release to the notifications, runs
 * without heap allocation once warmed up. One round sends a three-finger trackpad click and then a
 * short series of mouse touches through objects that live across rounds. The allocation count is
 * compared before and after a hundred rounds, and the number of notifications shows that the work
 * was really done.
 */
#include <gtest/gtest.h>

#include "Tavrin/gestures/MouseClickSupport.h"
#include "bench/AllocationCounter.h"
#include "tests/gestures/ClickTestSupport.h"

namespace tavrin::test {
namespace {

using platform::EventType;

TEST(ClickAllocation, TheEventAndFramePathsAllocateNothingInSteadyState) {
  SimEngine engine;
  engine.seed("mouseTwoClick", true);
  engine.seed("mouseTwoClickSide", std::int64_t{1});
  engine.seed("mouseOneCenter", true);
  // Mouse support keeps state outside its instances, so leftovers of other tests are cleared
  // before one is made.
  MouseClickSupport::resetForTesting();
  ClickRecognizer recognizer;
  TrackpadClickSupport trackpad(recognizer);
  MouseClickSupport mouse(recognizer);
  ClickTracker tracker;
  int heard = 0;
  engine.machine.notificationCenter().addObserver(
      "middleClick", [&heard](const platform::Notification&) { ++heard; });
  engine.machine.notificationCenter().addObserver(
      "humanClickDownUp", [&heard](const platform::Notification&) { ++heard; });

  // The touch events are built once out here, so making them is not counted against the paths
  // under test.
  const TouchEvent three = fingers(3);
  const TouchEvent two = fingersAt({0.5f, 0.9f});
  const TouchEvent one = fingersAt({0.45f});
  const TouchEvent end = lifted();
  auto round = [&](double t) {
    trackpad.processTouchEvent(three);
    platform::EventRecord down = mouseRecord(EventType::leftMouseDown, t);
    // The view works on the record itself, so a press changed in place shows in down.type.
    platform::WindowEvent downEvent = platform::WindowEvent::viewOf(down);
    tracker.track(down.type, downEvent);
    recognizer.processMouseEvent(down.type, downEvent);
    trackpad.processTouchEvent(three);
    platform::EventRecord up = mouseRecord(EventType::leftMouseUp, t + 0.1);
    platform::WindowEvent upEvent = platform::WindowEvent::viewOf(up);
    tracker.track(up.type, upEvent);
    recognizer.processMouseEvent(up.type, upEvent);
    trackpad.processTouchEvent(end);
    mouse.processTouchEvent(one);
    mouse.processTouchEvent(two);
    mouse.processTouchEvent(end);
    return up.type;
  };
  round(1.0);  // first use of the side range and of the settings

  const std::int64_t before = tavrin::bench::allocationsSoFar();
  EventType last = EventType::null;
  for (int i = 0; i < 100; ++i) last = round(2.0 + i);
  EXPECT_EQ(tavrin::bench::allocationsSoFar() - before, 0);
  EXPECT_EQ(last, EventType::otherMouseUp);
  // The warm-up round is heard as well: 101 rounds times 3 notifications is 303.
  EXPECT_EQ(heard, 303);  // down, up and a human click per round
}

}  // namespace
}  // namespace tavrin::test
