#include "Tavrin/gestures/ForceRecognizer.h"

#include <gtest/gtest.h>

#include "Tavrin/gestures/ForceSupport.h"
#include "tests/gestures/GestureTestSupport.h"
#include "tests/support/SimEngine.h"

namespace tavrin {
namespace {

using platform::EventFlags;
using test::Lines;
using P = TouchPhase;

// A pressure event at (100, 200) with shift held.
platform::WindowEvent pressure(std::int64_t stage) {
  platform::EventRecord record;
  record.type = platform::EventType::pressure;
  record.pressureStage = stage;
  record.pressure = 0.25 * static_cast<double>(stage);
  record.location = {100, 200};
  // Shift is the flag bit 131072. Finding it in a delivered line shows that the flags came from
  // this record, while 0 shows that they did not.
  record.flags = EventFlags::shift;
  return platform::WindowEvent::fromEventRecord(static_cast<const platform::EventRecord&>(record));
}

class ForceRecognizerTest : public ::testing::Test {
 protected:
  ForceRecognizerTest() {
    // The pointer starts where the pressure records are, so both sources of a location agree
    // unless a test moves the pointer.
    engine.machine.simEvents().setPointer(platform::EventLocation{100, 200});
  }

  void rest(int fingers, double timestamp = 10.0) {
    support.processTouchEvent(test::frame(timestamp, test::fingers(fingers, P::stationary)));
  }

  test::SimEngine engine;
  // Must be declared before `support`, which is constructed from it; members are built in this
  // order and destroyed in reverse.
  ForceRecognizer recognizer;
  ForceSupport support{recognizer};
};

TEST_F(ForceRecognizerTest, PressureSequences) {
  // One step: optionally a new touch event with this many fingers, then a pressure event.
  struct Step {
    // Empty means no new frame, so the finger count of the previous step still applies.
    std::optional<int> fingers;
    std::int64_t stage;
    // The expected return value: true when the recognizer swallows the pressure event, false when
    // it passes on.
    bool drop;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    Lines delivered;
  };
  // Types 25 and 26 are the press and release of a button other than left or right, here button 2,
  // with shift carried over from the record.
  const Lines pressAndRelease = {"25 2 100,200 131072", "26 2 100,200 131072"};
  // In the first row stage 1 passes, the first 2 presses, the repeated 2s are swallowed without
  // pressing again, and the return to 1 releases and is swallowed too. The final 0 passes because
  // nothing is held any more. Where a row goes straight from held to 0, that 0 is the releasing
  // event and is swallowed. Stages 3 and -1 are swallowed during a press but leave it held; taking
  // either as a release would add a second pair of lines.
  const Case cases[] = {
      {"one finger: normal, deep, deeper, ease off",
       {{1, 1, false}, {{}, 2, true}, {{}, 2, true}, {{}, 2, true}, {{}, 1, true}, {{}, 0, false}},
       pressAndRelease},
      {"two fingers",
       {{2, 1, false}, {{}, 2, false}, {{}, 2, false}, {{}, 1, false}, {{}, 0, false}},
       {}},
      {"a second finger lands while held",
       {{1, 1, false}, {{}, 2, true}, {2, 2, false}, {{}, 1, false}},
       pressAndRelease},
      {"no touch event yet", {{{}, 2, false}, {{}, 0, false}}, {}},
      {"a stage the device should not report is no stage: no release-and-press",
       {{1, 2, true}, {{}, 3, true}, {{}, 2, true}, {{}, -1, true}, {{}, 0, true}},
       pressAndRelease},
      {"no stage while idle passes", {{1, 5, false}, {{}, 0, false}}, {}},
      {"deep press again after easing off",
       {{1, 2, true}, {{}, 0, true}, {{}, 2, true}, {{}, 1, true}},
       {"25 2 100,200 131072", "26 2 100,200 131072", "25 2 100,200 131072",
        "26 2 100,200 131072"}},
  };
  for (const Case& c : cases) {
    engine.machine.recorder().clear();
    // A recognizer of its own for each row, since "no touch event yet" needs one that has never
    // seen a frame. The engine is shared, which is why its recorder is cleared first.
    ForceRecognizer fresh;
    ForceSupport feed(fresh);
    int index = 0;
    for (const Step& step : c.steps) {
      if (step.fingers) {
        feed.processTouchEvent(test::frame(10.0, test::fingers(*step.fingers, P::stationary)));
      }
      EXPECT_EQ(fresh.processPressureEvent(pressure(step.stage)), step.drop)
          << c.name << ", step " << index++;
    }
    EXPECT_EQ(test::delivered(engine.machine), c.delivered) << c.name;
    // Each row ends with its press released or never started, so the held state and the copied
    // touch event must both be gone.
    EXPECT_FALSE(fresh.hitStage2()) << c.name;
    EXPECT_FALSE(fresh.beginTouchEvent().has_value()) << c.name;
  }
}

TEST_F(ForceRecognizerTest, ThePressKeepsACopyOfTheLatestTouchEvent) {
  rest(1, 12.5);
  ASSERT_TRUE(recognizer.mostRecentTouchEvent().has_value());
  EXPECT_EQ(recognizer.mostRecentTouchEvent()->timestamp, 12.5);
  EXPECT_TRUE(recognizer.processPressureEvent(pressure(2)));
  EXPECT_TRUE(recognizer.hitStage2());
  ASSERT_TRUE(recognizer.beginTouchEvent().has_value());
  EXPECT_EQ(recognizer.beginTouchEvent()->timestamp, 12.5);
  rest(1, 12.6);  // later touch events do not change the copy
  EXPECT_EQ(recognizer.beginTouchEvent()->timestamp, 12.5);
}

TEST_F(ForceRecognizerTest, WithoutAnEventRecordTheClickIsAtThePointerWithTheSourcesFlags) {
  platform::EventRecord properties;
  properties.pressureStage = 2;
  // This location and the shift flag below are decoys: the expected lines show the pointer's
  // 300,400 and flags 0 instead.
  properties.location = {5, 6};
  properties.flags = EventFlags::shift;
  const auto deep = platform::WindowEvent::withoutEventRecord(properties);
  properties.pressureStage = 0;
  const auto light = platform::WindowEvent::withoutEventRecord(properties);
  engine.machine.simEvents().setPointer(platform::EventLocation{300, 400});
  rest(1);
  EXPECT_TRUE(recognizer.processPressureEvent(deep));
  EXPECT_TRUE(recognizer.processPressureEvent(light));
  EXPECT_EQ(test::delivered(engine.machine), (Lines{"25 2 300,400 0", "26 2 300,400 0"}));
}

// A browser showing the pointing hand gets no middle click: the physical left release of the
// pressure's device carries command instead (with the pressure's shift), once, and nothing is
// posted beside it.
TEST_F(ForceRecognizerTest, ABrowserShowingThePointingHandGetsTheReleaseWithCommand) {
  engine.machine.simWorkspace().setFront(
      platform::RunningApplication{"org.mozilla.firefox", "Firefox"});
  engine.machine.simCursors().setCurrent(sim::SimCursors::kPointingHand);
  rest(1);
  EXPECT_TRUE(recognizer.processPressureEvent(pressure(2)));
  EXPECT_TRUE(recognizer.processPressureEvent(pressure(1)));
  EXPECT_EQ(test::delivered(engine.machine), Lines{});
  const std::int64_t device = pressure(1).deviceID();
  EXPECT_EQ(recognizer.takeLinkRelease(device + 1, EventFlags{}), std::nullopt);
  EXPECT_EQ(recognizer.takeLinkRelease(device, EventFlags{}),
            EventFlags::shift | EventFlags::command);
  EXPECT_EQ(recognizer.takeLinkRelease(device, EventFlags{}), std::nullopt);

  // A press before the release ends what was owed: its release went by already.
  EXPECT_TRUE(recognizer.processPressureEvent(pressure(2)));
  EXPECT_TRUE(recognizer.processPressureEvent(pressure(1)));
  recognizer.forgetLinkRelease(device);
  EXPECT_EQ(recognizer.takeLinkRelease(device, EventFlags{}), std::nullopt);
}

TEST_F(ForceRecognizerTest, TheReleaseIsDecidedAtThePress) {
  engine.machine.simWorkspace().setFront(
      platform::RunningApplication{"org.mozilla.firefox", "Firefox"});
  rest(1);
  // The arrow at the press: a middle press; the pointing hand by the release changes nothing.
  EXPECT_TRUE(recognizer.processPressureEvent(pressure(2)));
  // If the cursor were read again at the release, a command release would go out and the middle
  // button would stay down.
  engine.machine.simCursors().setCurrent(sim::SimCursors::kPointingHand);
  EXPECT_TRUE(recognizer.processPressureEvent(pressure(1)));
  EXPECT_EQ(test::delivered(engine.machine), (Lines{"25 2 100,200 131072", "26 2 100,200 131072"}));
}

TEST_F(ForceRecognizerTest, AnEndedPressIsReleasedOnceAndOnlyForItsDevice) {
  rest(1);
  EXPECT_TRUE(recognizer.processPressureEvent(pressure(2)));
  recognizer.endPressOf(99);  // another device: nothing
  EXPECT_TRUE(recognizer.hitStage2());
  engine.machine.simEvents().setPointer(std::nullopt);  // released where the pointer was last seen
  recognizer.endPressOf(recognizer.beginTouchEvent()->deviceId);
  // The press has already ended, so this second call must not send another release.
  recognizer.endPress();
  EXPECT_FALSE(recognizer.hitStage2());
  EXPECT_FALSE(recognizer.mostRecentTouchEvent().has_value());
  // The release carries flags 0, not shift, because no pressure event triggered it. Its location
  // is still 100,200 although the pointer is now unknown.
  EXPECT_EQ(test::delivered(engine.machine), (Lines{"25 2 100,200 131072", "26 2 100,200 0"}));
}

TEST_F(ForceRecognizerTest, APressNeedsAFingerRestingAndEndsWhenItLifts) {
  // The lift of the last finger lists it, ended: a deep press then presses nothing.
  support.processTouchEvent(test::frame(10.0, test::fingers(1, P::ended)));
  // The frame does list one finger, so a check of the count alone would press here; its ended
  // phase is what rules it out.
  EXPECT_FALSE(recognizer.processPressureEvent(pressure(2)));
  EXPECT_FALSE(recognizer.hitStage2());

  // A press whose finger lifts is released at the lift, once; a lift on another device is not
  // its own.
  rest(1);
  EXPECT_TRUE(recognizer.processPressureEvent(pressure(2)));
  TouchEvent otherLift = test::frame(10.1, test::fingers(1, P::ended));
  otherLift.deviceId = 8;
  support.processTouchEvent(otherLift);
  EXPECT_TRUE(recognizer.hitStage2());
  support.processTouchEvent(test::frame(10.2, test::fingers(1, P::ended)));
  EXPECT_FALSE(recognizer.hitStage2());
  // The lift already released the press, so this stage 0 finds nothing held and passes on instead
  // of being swallowed.
  EXPECT_FALSE(recognizer.processPressureEvent(pressure(0)));
  EXPECT_EQ(test::delivered(engine.machine), (Lines{"25 2 100,200 131072", "26 2 100,200 0"}));

  // Once the touches stop reaching here (gestures off, the tap stopped, the device's touches
  // lost), the finger last seen counts no more: a deep press afterwards presses nothing.
  rest(1);
  // No press is held at this point or at the `endPressOf` below, so what matters is that both
  // calls also forget the last touch event. Otherwise the resting finger would let the following
  // stage 2 press.
  recognizer.endPress();
  EXPECT_FALSE(recognizer.processPressureEvent(pressure(2)));
  rest(1);
  recognizer.endPressOf(7);
  EXPECT_FALSE(recognizer.processPressureEvent(pressure(2)));
  EXPECT_FALSE(recognizer.hitStage2());
}

}  // namespace
}  // namespace tavrin
