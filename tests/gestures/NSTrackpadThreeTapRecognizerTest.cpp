/*
 * Plays timed frames of finger phases into the three-finger tap recognizer and compares the clicks
 * that reach the simulated machine. A tap begins in one of two records: beginEvent for an ordinary
 * landing, or beginEventWithRestingTouch when fingers land while another one lifts. The lift of
 * all fingers clears the record and, if it comes soon enough and nothing cancelled the tap, posts
 * a middle press and release. In the phase digests used here a began finger adds 0x001, a
 * stationary one 0x010 and an ended one 0x100.
 */
#include "Tavrin/gestures/NSTrackpadThreeTapRecognizer.h"

#include <gtest/gtest.h>

#include "tests/gestures/GestureTestSupport.h"
#include "tests/support/SimEngine.h"

namespace tavrin {
namespace {

using platform::EventFlags;
using test::Finger;
using test::kMiddleClickAtPointer;
using test::Lines;
using P = TouchPhase;

// Gesture-event frames (no event record: the click carries the keys held now).
TouchEvent nsFrame(double timestamp, const std::vector<Finger>& fingers) {
  platform::EventRecord properties;
  // Passing an event, even one without a record, makes frame() mark the touches as nsEvent origin
  // and leave absPos empty.
  return test::frame(timestamp, fingers, platform::WindowEvent::withoutEventRecord(properties));
}

// Finger 9 rests and lifts while fingers 1-3 land.
const std::vector<Finger> kLandWhileOneLifts = {
    {9, P::ended, 80}, {1, P::began, 20}, {2, P::began, 40}, {3, P::began, 60}};
const std::vector<Finger> kThreeResting = {
    {1, P::stationary, 20}, {2, P::stationary, 40}, {3, P::stationary, 60}};
// Three ended fingers give the digest 0x300; its low byte is zero, so frame() sets gestureEnded.
const std::vector<Finger> kThreeLifting = {{1, P::ended, 20}, {2, P::ended, 40}, {3, P::ended, 60}};

class NSTrackpadThreeTapRecognizerTest : public ::testing::Test {
 protected:
  NSTrackpadThreeTapRecognizerTest() {
    // The click synthesiser posts nothing while the pointer is unreadable, so a position must be
    // set for a click to appear.
    engine.machine.simEvents().setPointer(platform::EventLocation{100, 200});
  }

  // Returns what was delivered since the recorder was last cleared, not just the result of these
  // frames. A test that expects a second click has to clear the recorder first.
  Lines run(const std::vector<TouchEvent>& frames) {
    for (const TouchEvent& e : frames) recognizer.processTouchEvent(e);
    return test::delivered(engine.machine);
  }

  // Declared first so that the simulated machine is there when the recognizer is made and outlives
  // it.
  test::SimEngine engine;
  NSTrackpadThreeTapRecognizer recognizer;
};

TEST_F(NSTrackpadThreeTapRecognizerTest, LandingWhileARestingFingerLiftsThenLiftingIsATap) {
  const TouchEvent landing = nsFrame(10.0, kLandWhileOneLifts);
  // Three began and one ended: 0x003 + 0x100.
  ASSERT_EQ(landing.phaseHex, 0x103);
  recognizer.processTouchEvent(landing);
  EXPECT_TRUE(recognizer.touchWithPhase10x());
  ASSERT_TRUE(recognizer.beginEventWithRestingTouch().has_value());
  EXPECT_EQ(recognizer.beginEventWithRestingTouch()->touches.size(), 3u);  // not the ended one
  EXPECT_FALSE(recognizer.beginEvent().has_value());

  EXPECT_EQ(run({nsFrame(10.1, kThreeResting), nsFrame(10.3, kThreeLifting)}),
            kMiddleClickAtPointer);
  EXPECT_FALSE(recognizer.touchWithPhase10x());
  EXPECT_FALSE(recognizer.beginEventWithRestingTouch().has_value());
}

// One finger replacing another (0x101) only sets the flag. The record, and with it the tap's
// clock, starts at the later frame where three fingers are down.
TEST_F(NSTrackpadThreeTapRecognizerTest, RestingRecordStartsAtTheFrameAfterAOneForOneSwap) {
  const TouchEvent swap = nsFrame(10.0, {{9, P::ended, 80}, {1, P::began, 20}});
  ASSERT_EQ(swap.phaseHex, 0x101);
  recognizer.processTouchEvent(swap);
  EXPECT_TRUE(recognizer.touchWithPhase10x());
  EXPECT_FALSE(recognizer.beginEventWithRestingTouch().has_value());

  const TouchEvent more =
      nsFrame(10.2, {{1, P::stationary, 20}, {2, P::stationary, 40}, {3, P::began, 60}});
  // 0x021 would also begin an ordinary tap; after the swap it begins a resting-record tap.
  ASSERT_EQ(more.phaseHex, 0x021);
  recognizer.processTouchEvent(more);
  ASSERT_TRUE(recognizer.beginEventWithRestingTouch().has_value());
  EXPECT_EQ(recognizer.beginEventWithRestingTouch()->timestamp, 10.2);
  EXPECT_FALSE(recognizer.beginEvent().has_value());

  // 0.5 s after the swap, 0.3 s after the tap began.
  EXPECT_EQ(run({nsFrame(10.5, kThreeLifting)}), kMiddleClickAtPointer);
}

// The new record brings its own start time. The lift at 10.4 is 0.2 s after the second landing but
// 0.4 s after the first, which would be too slow for a click if the old record still counted.
TEST_F(NSTrackpadThreeTapRecognizerTest, ThreeNewTouchesDropTheRestingRecordForAnOrdinaryOne) {
  recognizer.processTouchEvent(nsFrame(10.0, kLandWhileOneLifts));
  ASSERT_TRUE(recognizer.beginEventWithRestingTouch().has_value());
  const TouchEvent fresh = nsFrame(10.2, {{4, P::began, 20}, {5, P::began, 40}, {6, P::began, 60}});
  recognizer.processTouchEvent(fresh);
  EXPECT_FALSE(recognizer.beginEventWithRestingTouch().has_value());
  ASSERT_TRUE(recognizer.beginEvent().has_value());
  EXPECT_EQ(recognizer.beginEvent()->timestamp, 10.2);
  EXPECT_EQ(recognizer.beginEvent()->touches, fresh.touches);
  EXPECT_EQ(run({nsFrame(10.4, {{4, P::ended, 20}, {5, P::ended, 40}, {6, P::ended, 60}})}),
            kMiddleClickAtPointer);
}

TEST_F(NSTrackpadThreeTapRecognizerTest, NoClickForFourTouchesSlowLiftsOrCancels) {
  struct Case {
    const char* name;
    std::vector<TouchEvent> beforeLift;
    const char* notification;  // posted between landing and lifting, or nullptr
    double liftAt;
  };
  const TouchEvent ordinary = nsFrame(10.0, test::fingers(3, P::began));
  const TouchEvent resting = nsFrame(10.0, kLandWhileOneLifts);
  // The lifting frame names only fingers 1 to 3, so the refusal has to come from having seen this
  // fourth touch earlier.
  const TouchEvent fourth = nsFrame(
      10.1,
      {{1, P::stationary, 20}, {2, P::stationary, 40}, {3, P::stationary, 60}, {4, P::began, 80}});
  const Case cases[] = {
      {"four touches after an ordinary landing", {ordinary, fourth}, nullptr, 10.2},
      {"ordinary landing lifted at 0.35 s", {ordinary}, nullptr, 10.35},
      {"resting landing lifted at 0.35 s", {resting}, nullptr, 10.35},
      {"human click after an ordinary landing", {ordinary}, "humanClickDownUp", 10.2},
      {"human click after a resting landing", {resting}, "humanClickDownUp", 10.2},
      {"right press after an ordinary landing", {ordinary}, "rightMouseDown", 10.2},
      {"right press after a resting landing", {resting}, "rightMouseDown", 10.2},
  };
  for (const Case& c : cases) {
    engine.machine.recorder().clear();
    // A new recognizer per case keeps one case's record out of the next. The fixture's own
    // recognizer gets the notifications too, but it sees no frames and so cannot click.
    NSTrackpadThreeTapRecognizer fresh;
    for (const TouchEvent& e : c.beforeLift) fresh.processTouchEvent(e);
    if (c.notification != nullptr) engine.machine.notificationCenter().post(c.notification);
    fresh.processTouchEvent(nsFrame(c.liftAt, kThreeLifting));
    EXPECT_EQ(test::delivered(engine.machine), Lines{}) << c.name;
    // A refused tap must leave no record behind either, or a later lift could complete it.
    EXPECT_FALSE(fresh.beginEvent().has_value()) << c.name;
    EXPECT_FALSE(fresh.beginEventWithRestingTouch().has_value()) << c.name;
  }
}

// Flags in the gesture event's own record win over the keys held: shift (131072) is delivered
// although command is down. Frames without a record fall back to the held keys, giving command
// (1048576).
TEST_F(NSTrackpadThreeTapRecognizerTest, TheClickCarriesTheGestureEventsFlags) {
  engine.machine.simEvents().setKeys(EventFlags::command);
  const auto ns = test::gestureEvent(EventFlags::shift);
  recognizer.processTouchEvent(test::frame(10.0, test::fingers(3, P::began), ns));
  recognizer.processTouchEvent(test::frame(10.2, test::fingers(3, P::ended), ns));
  EXPECT_EQ(test::delivered(engine.machine), (Lines{"25 2 100,200 131072", "26 2 100,200 131072"}));
  engine.machine.recorder().clear();
  EXPECT_EQ(run({nsFrame(11.0, test::fingers(3, P::began)), nsFrame(11.2, kThreeLifting)}),
            (Lines{"25 2 100,200 1048576", "26 2 100,200 1048576"}));
}

TEST_F(NSTrackpadThreeTapRecognizerTest, EachDeviceHasItsOwnTap) {
  auto onDevice = [](TouchEvent e, std::int64_t device) {
    e.deviceId = device;
    return e;
  };
  // Device 8's finger lifting ends nothing of device 7's tap, which still ends in a click.
  recognizer.processTouchEvent(onDevice(nsFrame(10.0, test::fingers(3, P::began)), 7));
  recognizer.processTouchEvent(onDevice(nsFrame(10.05, test::fingers(1, P::began)), 8));
  recognizer.processTouchEvent(onDevice(nsFrame(10.1, test::fingers(1, P::ended)), 8));
  EXPECT_TRUE(test::delivered(engine.machine).empty());
  EXPECT_TRUE(recognizer.beginEvent(7).has_value());
  EXPECT_EQ(run({onDevice(nsFrame(10.2, kThreeLifting), 7)}), kMiddleClickAtPointer);

  // A device whose touches will report no end is forgotten without a click.
  engine.machine.recorder().clear();
  recognizer.processTouchEvent(onDevice(nsFrame(11.0, test::fingers(3, P::began)), 7));
  recognizer.processTouchEvent(onDevice(nsFrame(11.0, test::fingers(3, P::began)), 8));
  // This drops device 7's record alone. Its later lift then finds no tap to finish, while the same
  // lift on device 8 still clicks.
  recognizer.forgetDevice(7);
  EXPECT_FALSE(recognizer.beginEvent(7).has_value());
  EXPECT_TRUE(recognizer.beginEvent(8).has_value());
  EXPECT_TRUE(run({onDevice(nsFrame(11.1, kThreeLifting), 7)}).empty());
  EXPECT_EQ(run({onDevice(nsFrame(11.1, kThreeLifting), 8)}), kMiddleClickAtPointer);
}

}  // namespace
}  // namespace tavrin
