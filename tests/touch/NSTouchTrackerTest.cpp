/*
 * Feeds scripted trackpad frames to NSTouchTracker and checks the TouchEvent that comes back. A
 * helper builds each touch and another wraps a frame's touches, time and device in a window event,
 * so the tests run without real hardware. The tracker remembers begin times and withdrawn thumbs
 * between calls, so most expectations depend on the frames sent earlier, in order. The later tests
 * cover a thumb resting at the bottom edge, which the tracker may hide from the reported touches
 * while still counting it in the raw digest.
 */
#include "Tavrin/touch/NSTouchTracker.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Tavrin/touch/TouchPhase.h"
#include "tests/touch/TrackerTestSupport.h"

namespace tavrin {
namespace {

using platform::PlatformTouch;
using test::kBegan;
using test::kCancelled;
using test::kEnded;
using test::kMoved;
using test::kStill;

PlatformTouch touch(std::int64_t id, std::int64_t phase, double x, double y) {
  return {.normalizedPosition = {x, y}, .phase = phase, .deviceSize = {460, 330}, .identity = {id}};
}

// Frames come from trackpad 77 unless a test names another device, so consecutive calls continue
// the same gesture by default.
platform::WindowEvent gesture(double timestamp, const std::vector<PlatformTouch>& touches,
                              std::int64_t deviceId = 77) {
  platform::EventRecord record;
  record.type = platform::EventType::gesture;
  record.timestamp = timestamp;
  record.deviceId = deviceId;
  for (const PlatformTouch& t : touches) record.touches.push_back(t);
  return platform::WindowEvent::fromEventRecord(record);
}

using Phases = std::map<std::int64_t, std::int64_t>;  // id → reported phase

Phases phasesOf(const TouchEvent& event) {
  Phases phases;
  // Keying by identity ignores the order of the touches. Comparing whole maps also catches a touch
  // that should have been withheld, since its extra entry breaks equality.
  for (const Touch& t : event.touches) phases[t.id] = t.phase;
  return phases;
}

class NSTouchTrackerTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so no begin times or withdrawn thumbs carry
  // over from one test to the next.
  NSTouchTracker tracker;
};

TEST_F(NSTouchTrackerTest, AnEventWithoutTouchesYieldsAnEmptyMovedEvent) {
  const TouchEvent event = tracker.processGestureEvent(gesture(5.0, {}));
  EXPECT_TRUE(event.touches.empty());
  EXPECT_EQ(event.phaseHex, 0);
  EXPECT_EQ(event.rawPhaseHex, 0);
  EXPECT_FALSE(event.gestureEnded);
  // With no touches, nothing contradicts "all are moving", so the flag is true although the digest
  // is zero. Code reading gestureMoved must check touchCount too if it needs actual fingers.
  EXPECT_TRUE(event.gestureMoved);
  EXPECT_EQ(event.touchCount, 0);
  EXPECT_EQ(event.timestamp, 5.0);
  EXPECT_EQ(event.deviceId, 77);
  EXPECT_EQ(event.deviceType, std::nullopt);
  // An assertion rather than an expectation, because the next line dereferences nsEvent.
  ASSERT_TRUE(event.nsEvent);
  EXPECT_NE(event.nsEvent->eventRecord(), nullptr);
}

TEST_F(NSTouchTrackerTest, LandingFingersGetBeginTimesAndTimedStringIds) {
  const TouchEvent event = tracker.processGestureEvent(gesture(
      2.5,
      {touch(11, kBegan, 0.3, 0.5), touch(12, kBegan, 0.5, 0.5), touch(13, kBegan, 0.7, 0.5)}));
  // The lowest hex digit counts beginning touches, so three landing fingers give 0x003.
  EXPECT_EQ(event.phaseHex, 0x003);
  EXPECT_EQ(event.rawPhaseHex, 0x003);
  EXPECT_FALSE(event.gestureEnded);
  EXPECT_FALSE(event.gestureMoved);
  EXPECT_EQ(event.touchCount, 3);
  TouchTimestampMap begins;
  for (const std::int64_t id : {11, 12, 13}) begins.set(id, 2.5);
  EXPECT_EQ(event.touchBeginTimestamps, begins);
  EXPECT_EQ(event.nsEvent->allTouches().size(), 3u);

  const Touch* t = event.touches.findFirstWithId(12);
  ASSERT_NE(t, nullptr);
  // The string id joins the identity and the begin time, which tells apart two touches that reuse
  // an identity at different times.
  EXPECT_EQ(t->stringId, "12:2.5");
  EXPECT_EQ(t->pos, (TouchPoint{0.5f, 0.5f}));
  EXPECT_EQ(t->absPos, std::nullopt);
  EXPECT_EQ(t->velocity, std::nullopt);
  EXPECT_EQ(t->rawPhase, kBegan);
  EXPECT_EQ(t->deviceWidth, 460.0f);
  EXPECT_EQ(t->deviceHeight, 330.0f);
  EXPECT_EQ(t->touchOrigin, TouchOrigin::nsEvent);
}

TEST_F(NSTouchTrackerTest, LiftingTogetherEndsTheGestureAndClearsBeginTimes) {
  tracker.processGestureEvent(gesture(1.0, {touch(1, kBegan, .3, .5), touch(2, kBegan, .5, .5)}));
  // Touch 3 lands a quarter second after the others, so its begin time must be recorded separately
  // while theirs stay at 1.0.
  tracker.processGestureEvent(gesture(
      1.25, {touch(1, kStill, .3, .5), touch(2, kStill, .5, .5), touch(3, kBegan, .7, .5)}));
  const TouchEvent event = tracker.processGestureEvent(
      gesture(1.5, {touch(1, kEnded, .3, .5), touch(2, kEnded, .5, .5), touch(3, kEnded, .7, .5)}));
  // Ended touches count in the third hex digit: three lifts give 0x300, with nothing left
  // beginning or in contact.
  EXPECT_EQ(event.phaseHex, 0x300);
  EXPECT_TRUE(event.gestureEnded);
  EXPECT_TRUE(event.touchBeginTimestamps.empty());
  EXPECT_TRUE(tracker.touchBeginTimestamps().empty());
  // The begin times are already cleared from the event, yet the string ids still carry them, so
  // the ids must be made before the clearing.
  EXPECT_EQ(event.touches.findFirstWithId(1)->stringId, "1:1");
  EXPECT_EQ(event.touches.findFirstWithId(3)->stringId, "3:1.25");
}

// Identities are the window system's per device: a second trackpad's touches with the same
// identities, and its lift, leave the first trackpad's touches as they were.
TEST_F(NSTouchTrackerTest, TwoTrackpadsKeepTheirOwnBeginTimes) {
  tracker.processGestureEvent(
      gesture(1.0, {touch(1, kBegan, .3, .5), touch(2, kBegan, .5, .5), touch(3, kBegan, .7, .5)}));
  tracker.processGestureEvent(gesture(1.1, {touch(1, kBegan, .5, .5)}, 78));
  tracker.processGestureEvent(gesture(1.2, {touch(1, kEnded, .5, .5)}, 78));
  // The accessor follows the device of the latest event. It reads empty here although the first
  // trackpad still has three touches down, as the next frame shows.
  EXPECT_TRUE(tracker.touchBeginTimestamps().empty()) << "the second trackpad's lift ended its own";
  const TouchEvent first = tracker.processGestureEvent(
      gesture(1.3, {touch(1, kStill, .3, .5), touch(2, kStill, .5, .5), touch(3, kStill, .7, .5)}));
  EXPECT_EQ(first.touchBeginTimestamps.size(), 3u);
  EXPECT_EQ(first.touches.findFirstWithId(1)->stringId, "1:1");
}

TEST_F(NSTouchTrackerTest, MovingFingers) {
  struct Case {
    std::string name;
    std::vector<std::int64_t> phases;
    // True only when every touch in the frame is moving; a single stationary or beginning touch
    // makes it false.
    bool moved;
  };
  const Case cases[] = {
      {"three moving", {kMoved, kMoved, kMoved}, true},
      {"two moving, one stationary", {kMoved, kMoved, kStill}, false},
      {"one beginning", {kMoved, kBegan}, false},
  };
  for (const Case& c : cases) {
    std::vector<PlatformTouch> touches;
    for (std::size_t i = 0; i < c.phases.size(); ++i) {
      // Identities start at 1 in each case and y stays at 0.5, well away from the bottom edge
      // where the thumb rule applies.
      touches.push_back(touch(static_cast<std::int64_t>(i) + 1, c.phases[i], 0.2 * i + 0.3, 0.5));
    }
    EXPECT_EQ(tracker.processGestureEvent(gesture(1.0, touches)).gestureMoved, c.moved) << c.name;
  }
}

// A cancelled touch counts in no digest, but it has left the surface: a frame of nothing else
// ends the gesture as a lift would, or the touches would stay counted as resting.
TEST_F(NSTouchTrackerTest, ACancelledTouchCountsInNoDigestAndEndsTheGestureLikeALift) {
  const TouchEvent event =
      tracker.processGestureEvent(gesture(1.0, {touch(4, kCancelled, .5, .5)}));
  // The cancelled touch is still listed with its own phase, even though neither digest counts it.
  EXPECT_EQ(phasesOf(event), (Phases{{4, kCancelled}}));
  EXPECT_EQ(event.phaseHex, 0);
  EXPECT_EQ(event.rawPhaseHex, 0);
  EXPECT_TRUE(event.gestureEnded);
  EXPECT_FALSE(event.gestureMoved);
}

// Sixteen touches in contact carry into the ended digit of the digest; they still hold the
// gesture.
TEST_F(NSTouchTrackerTest, SixteenTouchesInContactBesideThreeEndedDoNotEndTheGesture) {
  std::vector<PlatformTouch> touches;
  for (std::int64_t id = 1; id <= 3; ++id) touches.push_back(touch(id, kEnded, 0.1 * id, 0.5));
  for (std::int64_t id = 10; id < 26; ++id) {
    touches.push_back(touch(id, kStill, 0.03 * (id - 9), 0.7));
  }
  const TouchEvent event = tracker.processGestureEvent(gesture(1.0, touches));
  // Three ended touches give 0x300 and sixteen stationary ones add 16 × 0x10 = 0x100, making
  // 0x400. The low two digits are then zero despite sixteen touches on the surface, so the end of
  // a gesture cannot be read from the digest alone.
  EXPECT_EQ(event.phaseHex & 0xFF, 0);
  EXPECT_FALSE(event.gestureEnded);
}

// --- Resting bottom thumb -------------------------------------------------------------------

// One gesture event of a script and the phases it must report.
struct GestureStep {
  double timestamp;
  std::vector<PlatformTouch> touches;
  // A touch left out here must be absent from the event, which is how a step states that the thumb
  // is hidden.
  Phases expected;
};

struct ThumbScenario {
  std::string name;
  std::vector<GestureStep> steps;
};

// The resting time runs from the thumb's own landing, not from the finger's arrival: landed at
// 1.0, it is kept at 1.09 and withdrawn at 1.125, only 0.075 s after the finger came. Withdrawal
// is reported once as ended, then the thumb is omitted, so its real lift adds no second end. A
// finger that is just lifting still counts as company at 1.3; the thumb returns at 1.4. A touch at
// 0.02 qualifies and one at 0.03 does not, but a withdrawn thumb must rise past 0.08, so small
// drifts do not bring it back.
TEST_F(NSTouchTrackerTest, RestingBottomThumb) {
  // The thumb is touch 7 near the edge; touch 1 is a finger in the middle.
  const ThumbScenario scenarios[] = {
      {"withdrawn after resting over 0.1 s beside a finger, back when alone",
       {{1.0, {touch(7, kBegan, .5, .02)}, {{7, kBegan}}},
        {1.05, {touch(7, kStill, .5, .02), touch(1, kBegan, .5, .5)}, {{7, kStill}, {1, kBegan}}},
        {1.09, {touch(7, kStill, .5, .02), touch(1, kStill, .5, .5)}, {{7, kStill}, {1, kStill}}},
        {1.125, {touch(7, kStill, .5, .02), touch(1, kMoved, .5, .5)}, {{7, kEnded}, {1, kMoved}}},
        {1.2, {touch(7, kStill, .5, .02), touch(1, kMoved, .5, .5)}, {{1, kMoved}}},
        {1.3, {touch(7, kStill, .5, .02), touch(1, kEnded, .5, .5)}, {{1, kEnded}}},
        {1.4, {touch(7, kStill, .5, .02)}, {{7, kBegan}}},
        {1.5, {touch(7, kStill, .5, .02)}, {{7, kStill}}}}},
      {"rising above 0.08 brings it back as began",
       {{1.0, {touch(7, kBegan, .5, .02), touch(1, kBegan, .5, .5)}, {{7, kBegan}, {1, kBegan}}},
        {1.25, {touch(7, kStill, .5, .02), touch(1, kStill, .5, .5)}, {{7, kEnded}, {1, kStill}}},
        {1.3, {touch(7, kMoved, .5, .08), touch(1, kStill, .5, .5)}, {{1, kStill}}},
        {1.35, {touch(7, kMoved, .5, .09), touch(1, kStill, .5, .5)}, {{7, kBegan}, {1, kStill}}},
        {1.4, {touch(7, kMoved, .5, .02), touch(1, kStill, .5, .5)}, {{7, kMoved}, {1, kStill}}}}},
      {"lifting while a finger stays is dropped without an end",
       {{1.0, {touch(7, kBegan, .5, .02), touch(1, kBegan, .5, .5)}, {{7, kBegan}, {1, kBegan}}},
        {1.25, {touch(7, kStill, .5, .02), touch(1, kStill, .5, .5)}, {{7, kEnded}, {1, kStill}}},
        {1.3, {touch(7, kEnded, .5, .02), touch(1, kStill, .5, .5)}, {{1, kStill}}},
        {1.35, {touch(1, kStill, .5, .5)}, {{1, kStill}}}}},
      {"a touch the tracker never saw begin is never a thumb",
       {{1.0, {touch(7, kStill, .5, .02), touch(1, kStill, .5, .5)}, {{7, kStill}, {1, kStill}}},
        {9.0, {touch(7, kStill, .5, .02), touch(1, kStill, .5, .5)}, {{7, kStill}, {1, kStill}}}}},
      {"a lone thumb is never withdrawn",
       {{1.0, {touch(7, kBegan, .5, .02)}, {{7, kBegan}}},
        {2.0, {touch(7, kStill, .5, .02)}, {{7, kStill}}}}},
      {"at y 0.03 it is no thumb",
       {{1.0, {touch(7, kBegan, .5, .03), touch(1, kBegan, .5, .5)}, {{7, kBegan}, {1, kBegan}}},
        {2.0, {touch(7, kStill, .5, .03), touch(1, kStill, .5, .5)}, {{7, kStill}, {1, kStill}}}}},
  };
  for (const ThumbScenario& scenario : scenarios) {
    // The scenarios reuse identities 1 and 7, so each needs its own tracker. A begin time left
    // from an earlier one would spoil the case of a touch never seen to begin.
    NSTouchTracker fresh;
    for (std::size_t i = 0; i < scenario.steps.size(); ++i) {
      const GestureStep& step = scenario.steps[i];
      const TouchEvent event = fresh.processGestureEvent(gesture(step.timestamp, step.touches));
      EXPECT_EQ(phasesOf(event), step.expected) << scenario.name << ", event " << i;
    }
  }
}

TEST_F(NSTouchTrackerTest, AWithdrawnThumbIsLeftOutOfThePhaseDigestButNotTheRawOne) {
  tracker.processGestureEvent(gesture(1.0, {touch(7, kBegan, .5, .02), touch(1, kBegan, .5, .5)}));
  // At 0.25 s beside a finger the thumb is withdrawn and reported as ended; the following frame is
  // the first to omit it.
  tracker.processGestureEvent(gesture(1.25, {touch(7, kStill, .5, .02), touch(1, kStill, .5, .5)}));
  const TouchEvent event = tracker.processGestureEvent(
      gesture(1.5, {touch(7, kStill, .5, .02), touch(1, kMoved, .5, .5)}));
  EXPECT_EQ(event.phaseHex, 0x010);
  // Stationary and moving touches share the second hex digit. The raw digest counts thumb and
  // finger as 0x020, while the reported one counts the finger alone as 0x010.
  EXPECT_EQ(event.rawPhaseHex, 0x020);
  // Judged on the reported touches: the stationary thumb would otherwise keep a one-finger
  // movement from counting as moved.
  EXPECT_TRUE(event.gestureMoved);
  EXPECT_EQ(event.touchCount, 1);
  EXPECT_TRUE(tracker.restingBottomThumb().contains(7));
}

}  // namespace
}  // namespace tavrin
