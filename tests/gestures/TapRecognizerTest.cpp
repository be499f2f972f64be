/*
 * Feeds hand-made touch frames to a tap recognizer and compares what the simulated machine
 * delivers with the expected click lines. A tap begins when the right number of fingers is down,
 * stays pending in beginEvent(), and ends in a click only if the fingers lift soon enough and
 * nearly where they landed. The tests probe those limits, what cancels or restarts a pending tap,
 * where the click's flags come from, and how taps on different devices are kept apart. Cases
 * within a test share one engine, so the recorder is cleared between them.
 */
#include "Tavrin/gestures/TapRecognizer.h"

#include <gtest/gtest.h>

#include "tests/gestures/GestureTestSupport.h"
#include "tests/support/SimEngine.h"

namespace tavrin {
namespace {

using platform::EventFlags;
using test::Finger;
using test::fingers;
using test::frame;
using test::kMiddleClickAtPointer;
using test::Lines;
using P = TouchPhase;

// `count` fingers land at t = 10, rest, and lift `liftAfter` seconds later with finger 1 moved
// by `dx`.
std::vector<TouchEvent> tap(int count, double liftAfter, float dx = 0) {
  // Only the lift frame gets `dx`, so the slide shows up when the landing and lifting positions
  // are compared.
  return {frame(10.0, fingers(count, P::began)),
          frame(10.0 + liftAfter / 2, fingers(count, P::stationary)),
          frame(10.0 + liftAfter, fingers(count, P::ended, dx))};
}

class TapRecognizerTest : public ::testing::Test {
 protected:
  // Clicks are posted at the pointer, so it needs a readable position; the expected lines contain
  // this 100,200.
  TapRecognizerTest() { engine.machine.simEvents().setPointer(platform::EventLocation{100, 200}); }

  Lines run(TapRecognizer& recognizer, const std::vector<TouchEvent>& frames) {
    for (const TouchEvent& e : frames) recognizer.processTouchEvent(e);
    return test::delivered(engine.machine);
  }

  test::SimEngine engine;
};

TEST_F(TapRecognizerTest, AQuickStillTapIsOneMiddleClickAtThePointer) {
  struct Case {
    const char* name;
    bool fourFingers;
    std::vector<TouchEvent> frames;
    Lines expected;
  };
  std::vector<TouchEvent> fourthFingerLands = tap(3, 0.2);
  // Index 2 lies between the resting frame at 10.1 and the lift at 10.2. The lift frame still
  // lists three fingers, so the landing at 10.15 alone has to cancel the tap.
  fourthFingerLands.insert(fourthFingerLands.begin() + 2, frame(10.15, {{1, P::stationary, 20},
                                                                        {2, P::stationary, 40},
                                                                        {3, P::stationary, 60},
                                                                        {4, P::began, 80}}));
  std::vector<TouchEvent> oneLiftsEarly = tap(3, 0.3);
  oneLiftsEarly.insert(
      oneLiftsEarly.begin() + 2,
      frame(10.2, {{1, P::ended, 20}, {2, P::stationary, 40}, {3, P::stationary, 60}}));
  // Finger 1 already ended at 10.2, so the last frame lists only the other two; the tap must still
  // count as three fingers.
  oneLiftsEarly.back() = frame(10.3, {{2, P::ended, 40}, {3, P::ended, 60}});
  // The cases bracket both limits: 0.30 s clicks and 0.35 s does not, a move of 2.0 clicks and one
  // of 2.5 does not.
  const Case cases[] = {
      {"three fingers, 0.30 s", false, tap(3, 0.30), kMiddleClickAtPointer},
      {"four fingers, 0.30 s", true, tap(4, 0.30), kMiddleClickAtPointer},
      {"three fingers, 0.35 s", false, tap(3, 0.35), {}},
      {"four fingers, 0.35 s", true, tap(4, 0.35), {}},
      {"three fingers, 0.5 s", false, tap(3, 0.5), {}},
      {"finger 1 moved exactly 2.0", false, tap(3, 0.2, 2.0f), kMiddleClickAtPointer},
      {"finger 1 slid 2.5", false, tap(3, 0.2, 2.5f), {}},
      {"four fingers, finger 1 slid 2.5", true, tap(4, 0.2, 2.5f), {}},
      {"a fourth finger landed", false, fourthFingerLands, {}},
      {"one finger lifted early", false, oneLiftsEarly, kMiddleClickAtPointer},
      {"three fingers on a four-finger recognizer", true, tap(3, 0.2), {}},
  };
  for (const Case& c : cases) {
    engine.machine.recorder().clear();
    TapRecognizer recognizer(c.fourFingers);
    EXPECT_EQ(run(recognizer, c.frames), c.expected) << c.name;
    // Clicked or refused, a finished tap must leave nothing pending.
    EXPECT_FALSE(recognizer.beginEvent().has_value()) << c.name;
  }
}

TEST_F(TapRecognizerTest, AHumanClickOrARightPressBetweenLandingAndLiftingCancels) {
  for (const char* name : {"humanClickDownUp", "rightMouseDown"}) {
    engine.machine.recorder().clear();
    TapRecognizer recognizer(false);
    const std::vector<TouchEvent> frames = tap(3, 0.2);
    recognizer.processTouchEvent(frames[0]);
    engine.machine.notificationCenter().post(name);
    // The notification itself drops the pending tap, before another frame arrives.
    EXPECT_FALSE(recognizer.beginEvent().has_value()) << name;
    EXPECT_EQ(run(recognizer, {frames[1], frames[2]}), Lines{}) << name;
    // The next tap is not affected.
    EXPECT_EQ(run(recognizer, tap(3, 0.2)), kMiddleClickAtPointer) << name;
  }
}

TEST_F(TapRecognizerTest, ASecondBeginFrameReplacesTheTouchesAndKeepsTheFirstTime) {
  TapRecognizer recognizer(false);
  recognizer.processTouchEvent(frame(10.0, fingers(3, P::began)));
  // Finger 3 is replaced by finger 4 landing 3 units further on.
  const TouchEvent second =
      frame(10.2, {{1, P::stationary, 23}, {2, P::stationary, 40}, {4, P::began, 63}});
  recognizer.processTouchEvent(second);
  ASSERT_TRUE(recognizer.beginEvent().has_value());
  EXPECT_EQ(recognizer.beginEvent()->touches, second.touches);
  // The time limit keeps running from the first landing, so replacing fingers cannot prolong a
  // tap.
  EXPECT_EQ(recognizer.beginEvent()->timestamp, 10.0);
  EXPECT_TRUE(recognizer.beginEvent()->touches.isInline());

  // Compared with the second frame's positions: still, so 0.3 s after the first frame is a tap.
  const std::vector<Finger> lift = {{1, P::ended, 23}, {2, P::ended, 40}, {4, P::ended, 63}};
  // Against the first frame's positions, finger 1 would have gone from 20 to 23, more than the 2.5
  // that already cancels a tap, so a click here shows that the second frame's positions are used.
  EXPECT_EQ(run(recognizer, {frame(10.3, lift)}), kMiddleClickAtPointer);

  // 0.4 s after the first begin frame (0.2 s after the second) is too late.
  engine.machine.recorder().clear();
  recognizer.processTouchEvent(frame(20.0, fingers(3, P::began)));
  recognizer.processTouchEvent(
      frame(20.2, {{1, P::stationary, 20}, {2, P::stationary, 40}, {4, P::began, 60}}));
  EXPECT_EQ(
      run(recognizer, {frame(20.4, {{1, P::ended, 20}, {2, P::ended, 40}, {4, P::ended, 60}})}),
      Lines{});
}

TEST_F(TapRecognizerTest, TwoFingersThenMoreBeginAtTheLaterFrame) {
  struct Case {
    // The lowest hex digit counts the landing fingers and the next one the resting fingers: 0x021
    // is two resting and one landing, 0x012 one resting and two landing.
    std::int64_t digest;
    std::vector<Finger> later;
  };
  const Case cases[] = {
      // The third finger lands beside the two resting ones.
      {0x021, {{1, P::stationary, 20}, {2, P::stationary, 40}, {3, P::began, 60}}},
      // Finger 2 is replaced in the same frame as the third lands.
      {0x012, {{1, P::stationary, 20}, {3, P::began, 40}, {4, P::began, 60}}},
  };
  for (const Case& c : cases) {
    engine.machine.recorder().clear();
    TapRecognizer recognizer(false);
    const TouchEvent two = frame(10.0, fingers(2, P::began));
    ASSERT_EQ(two.phaseHex, 0x002);
    recognizer.processTouchEvent(two);
    EXPECT_FALSE(recognizer.beginEvent().has_value());
    const TouchEvent later = frame(10.1, c.later);
    ASSERT_EQ(later.phaseHex, c.digest);
    recognizer.processTouchEvent(later);
    ASSERT_TRUE(recognizer.beginEvent().has_value()) << c.digest;
    EXPECT_EQ(recognizer.beginEvent()->timestamp, 10.1) << c.digest;
    // 0.42 s after the first landing, 0.32 s after the tap began.
    std::vector<Finger> lift = c.later;
    // Positions stay as they were in the later frame, so only the timing can decide this tap.
    for (Finger& f : lift) f.phase = P::ended;
    EXPECT_EQ(run(recognizer, {frame(10.42, lift)}), kMiddleClickAtPointer) << c.digest;
  }
}

TEST_F(TapRecognizerTest, TheClickCarriesTheGestureEventsFlagsElseTheKeysHeldNow) {
  struct Case {
    const char* name;
    std::optional<platform::WindowEvent> nsEvent;
    const char* flags;
  };
  platform::EventRecord properties;
  // The event without a record is given shift as well, yet its case expects the held keys' flags:
  // shift must be ignored there.
  properties.flags = EventFlags::shift;
  const Case cases[] = {
      {"gesture event with a record", test::gestureEvent(EventFlags::shift), "131072"},
      {"gesture event without a record", platform::WindowEvent::withoutEventRecord(properties),
       "1048576"},
      {"contact frame", std::nullopt, "1048576"},
  };
  // Command differs from the events' shift, so the flags delivered show which source was used.
  engine.machine.simEvents().setKeys(EventFlags::command);
  for (const Case& c : cases) {
    engine.machine.recorder().clear();
    TapRecognizer recognizer(false);
    recognizer.processTouchEvent(frame(10.0, fingers(3, P::began), c.nsEvent));
    recognizer.processTouchEvent(frame(10.2, fingers(3, P::ended), c.nsEvent));
    const std::string flags = c.flags;
    EXPECT_EQ(test::delivered(engine.machine),
              (Lines{"25 2 100,200 " + flags, "26 2 100,200 " + flags}))
        << c.name;
  }
}

TEST_F(TapRecognizerTest, ConfigurationsAndUnsubscribingOnDestruction) {
  TapRecognizer three(false);
  EXPECT_EQ(three.matchingTouchCount(), 3);
  // In each of these the two digits add up to three and at least one finger is landing.
  for (std::int64_t d : {0x003, 0x012, 0x021}) EXPECT_TRUE(three.isBeginPhase(d)) << d;
  // Refused are the wrong totals 0x002 and 0x004, 0x030 where three fingers rest and none lands,
  // and digests whose third digit is set.
  for (std::int64_t d : {0x002, 0x030, 0x004, 0x103, 0x120}) EXPECT_FALSE(three.isBeginPhase(d));
  TapRecognizer four(true);
  EXPECT_EQ(four.matchingTouchCount(), 4);
  for (std::int64_t d : {0x004, 0x013, 0x022, 0x031}) EXPECT_TRUE(four.isBeginPhase(d)) << d;
  // 0x040 has four fingers resting but none landing, and 0x104 has its third digit set although
  // four land.
  for (std::int64_t d : {0x003, 0x040, 0x104}) EXPECT_FALSE(four.isBeginPhase(d)) << d;

  { TapRecognizer gone(false); }
  // Posting to the destroyed recognizer's subscriptions must not reach it.
  engine.machine.notificationCenter().post("rightMouseDown");
  // No expectation follows these posts: the test passes if they return without calling into the
  // destroyed object.
  engine.machine.notificationCenter().post("humanClickDownUp");
}

TEST_F(TapRecognizerTest, ATapCountsTouchesNotDigits) {
  // 19 landing touches digest as 0x013, the pattern of four fingers of which one moved.
  TapRecognizer four(true);
  // 19 is 0x13 in hex, so the landing count spills into the resting digit and the digest alone
  // would pass as a begin pattern. The number of touches has to be checked too.
  EXPECT_EQ(run(four, tap(19, 0.2)), Lines{});
  EXPECT_FALSE(four.beginEvent().has_value());
}

TEST_F(TapRecognizerTest, EachDeviceHasItsOwnTap) {
  TapRecognizer three(false);
  // The event is taken by value, so the device is changed on a copy. Frames not passed through
  // here belong to device 7.
  const auto onDevice = [](TouchEvent e, std::int64_t device) {
    e.deviceId = device;
    return e;
  };
  // Three fingers rest on device 7 while one finger taps device 8.
  three.processTouchEvent(frame(10.0, fingers(3, P::began)));
  // With one state for all devices, this landing and lift would disturb the three fingers still
  // resting on device 7.
  three.processTouchEvent(onDevice(frame(10.05, fingers(1, P::began)), 8));
  three.processTouchEvent(onDevice(frame(10.1, fingers(1, P::ended)), 8));
  EXPECT_EQ(test::delivered(engine.machine), Lines{});
  ASSERT_TRUE(three.beginEvent(7).has_value());
  EXPECT_FALSE(three.beginEvent(8).has_value());
  // Device 7's own tap still finishes; a forgotten device's does not.
  three.processTouchEvent(frame(10.2, fingers(3, P::ended)));
  EXPECT_EQ(test::delivered(engine.machine), kMiddleClickAtPointer);
  engine.machine.recorder().clear();
  three.processTouchEvent(frame(11.0, fingers(3, P::began)));
  // The lift that follows comes 0.1 s after landing and without movement, so it would click if the
  // pending tap had not been dropped here.
  three.forgetDevice(7);
  three.processTouchEvent(frame(11.1, fingers(3, P::ended)));
  EXPECT_EQ(test::delivered(engine.machine), Lines{});
}

}  // namespace
}  // namespace tavrin
