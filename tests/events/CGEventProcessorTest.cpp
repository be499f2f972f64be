/*
 * Feeds single event records to the processor through EventTapRig and checks which part each event
 * type is routed to and in what order the parts act. process() answers with the event as it passes
 * on, written as type, button, location and flags, or with "drop" when it is swallowed.
 * Notifications gather in notes, and events that were posted rather than passed on appear in
 * delivered(). Many tests send a three-finger gesture event to arm the click recognizer and then a
 * left press that becomes a middle press, so the order and times of the records matter.
 */
#include "Tavrin/interception/CGEventProcessor.h"

#include <gtest/gtest.h>

#include "tests/events/EventTapRig.h"

namespace tavrin {
namespace {

using platform::EventType;
using test::EventTapRig;
using test::gestureRecord;
using test::Lines;
using test::mouseRecord;
using test::RigSetup;
using test::threeFingers;
using P = TouchPhase;

// The seeds are settings to be stored, and the processor is what the rig builds. Both must be
// complete before an EventTapRig is constructed from the setup.
RigSetup processorWith(std::vector<test::Seed> seeds) {
  RigSetup setup;
  setup.seeds = std::move(seeds);
  setup.build = RigSetup::Build::processor;
  return setup;
}

// Counts the touch events it is handed.
struct CountingViewer : TouchViewer {
  void showTouches(const TouchEvent& e) override { touchCounts.push_back(e.touchCount); }
  // One entry per event, holding its number of fingers, so {3, 3} means two events with three
  // touches each.
  std::vector<std::int64_t> touchCounts;
};

// Switches the touch viewer on for one test.
struct ViewerOn {
  // The flag outlives a test, so the destructor clears it on each way out, including the early
  // return of a fatal assertion.
  ViewerOn() { viewerActive().store(true); }
  ~ViewerOn() { viewerActive().store(false); }
};

TEST(CGEventProcessor, PressesAndReleasesGoToTheClickTrackerThenTheClickRecognizer) {
  EventTapRig rig(processorWith({{"trackpadThreeClick", true}}));
  // With no fingers on the trackpad a right click passes unchanged. The press is announced by a
  // notification, and the release 0.1 s later adds none.
  EXPECT_EQ(rig.process(mouseRecord(EventType::rightMouseDown, 9.0)), "3 b1 100,200 0x0");
  EXPECT_EQ(rig.process(mouseRecord(EventType::rightMouseUp, 9.1)), "4 b1 100,200 0x0");
  EXPECT_EQ(rig.notes, Lines{"rightMouseDown"});
  rig.notes.clear();
  EXPECT_EQ(rig.process(gestureRecord(10.0, threeFingers(P::began))), "29 b0 100,200 0x0");
  // Type 1 with button 0 comes out as type 25 with button 2: the left press was changed in place
  // into a middle press.
  EXPECT_EQ(rig.process(mouseRecord(EventType::leftMouseDown, 10.1)), "25 b2 100,200 0x0");
  EXPECT_EQ(rig.notes, Lines{"middleClick down"});
  rig.notes.clear();
  // The tracker announces the human click before the recognizer changes the release.
  EXPECT_EQ(rig.process(mouseRecord(EventType::leftMouseUp, 10.3)), "26 b2 100,200 0x0");
  // The release comes 0.2 s after the press and counts as a human click, unlike the release after
  // 5 ms in the last test.
  EXPECT_EQ(rig.notes, (Lines{"humanClickDownUp", "middleClick up"}));
}

// The type handed in beside the record and the record's own type disagree here. Routing by the
// former would use up the armed press on a pointer motion.
TEST(CGEventProcessor, DispatchFollowsTheEventsOwnTypeNotTheTapsType) {
  EventTapRig rig(processorWith({{"trackpadThreeClick", true}}));
  rig.process(gestureRecord(10.0, threeFingers(P::began)));
  // Announced as a left press, but a pointer motion: the armed press stays due.
  EXPECT_EQ(rig.process(EventType::leftMouseDown, mouseRecord(EventType::mouseMoved, 10.1)),
            "5 b0 100,200 0x0");
  EXPECT_TRUE(rig.recognizer.clickState().stopNextMouseDown);
  EXPECT_EQ(rig.notes, Lines{});
  EXPECT_EQ(rig.process(mouseRecord(EventType::leftMouseDown, 10.2)), "25 b2 100,200 0x0");
}

// Motion passes on unchanged even in pan mode; the middle drag is posted in addition to it, not in
// its place.
TEST(CGEventProcessor, PointerMotionGoesToTheDragManagerAndIsNeverDropped) {
  EventTapRig rig(processorWith({{"trackpadThreeClick", true}, {"cadTrackpadPan", true}}));
  rig.process(gestureRecord(10.0, threeFingers(P::began)));
  rig.process(mouseRecord(EventType::leftMouseDown, 10.05));
  rig.process(gestureRecord(10.06, threeFingers(P::stationary)));  // pan mode holds the press
  ASSERT_TRUE(rig.recognizer.clickState().disregardMiddle);
  EXPECT_EQ(rig.process(mouseRecord(EventType::mouseMoved, 10.1, {110, 210})), "5 b0 110,210 0x0");
  EXPECT_EQ(rig.process(mouseRecord(EventType::mouseMoved, 10.2, {120, 220})), "5 b0 120,220 0x0");
  // Two motions give one drag, for the first of them, because every second motion is skipped.
  EXPECT_EQ(rig.delivered(), Lines{"27 b2 110,210 0x0 s"});
}

TEST(CGEventProcessor, LeftDragsGoToTheDragManager) {
  EventTapRig rig(processorWith({{"trackpadThreeClick", true}}));
  // No middle press is held yet, so the drag passes as it is.
  EXPECT_EQ(rig.process(mouseRecord(EventType::leftMouseDragged, 9.0)), "6 b0 100,200 0x0");
  rig.process(gestureRecord(10.0, threeFingers(P::began)));
  rig.process(mouseRecord(EventType::leftMouseDown, 10.05));
  // Now that the press is held as a middle press, the left drag is swallowed and a middle drag is
  // posted at its location instead.
  EXPECT_EQ(rig.process(mouseRecord(EventType::leftMouseDragged, 10.1, {130, 230})), "drop");
  EXPECT_EQ(rig.delivered(), Lines{"27 b2 130,230 0x0 s"});
}

// Pressure makes a click of its own: reaching stage 2 posts a middle press and falling back to
// stage 1 posts the release, while both pressure events are swallowed. The click state is compared
// with a copy taken beforehand to show that the click recognizer took no part.
TEST(CGEventProcessor, PressureReachesOnlyTheForceRecognizer) {
  EventTapRig rig(processorWith({{"trackpadOneForce", true}}));
  rig.process(gestureRecord(10.0, {{1, P::began}}));
  rig.process(gestureRecord(10.1, {{1, P::stationary}}));
  const ClickState before = rig.recognizer.clickState();
  EXPECT_EQ(rig.process(test::pressureRecord(10.2, 2)), "drop");
  EXPECT_TRUE(rig.force.hitStage2());
  EXPECT_EQ(rig.process(test::pressureRecord(10.3, 1)), "drop");
  EXPECT_EQ(rig.delivered(), (Lines{"25 b2 100,200 0x0 s", "26 b2 100,200 0x0 s"}));
  EXPECT_EQ(rig.recognizer.clickState(), before);
  EXPECT_EQ(rig.notes, (Lines{"middleClick down", "middleClick up"}));
}

TEST(CGEventProcessor, OtherEventTypesPassUntouched) {
  EventTapRig rig(processorWith({{"trackpadThreeClick", true}}));
  // Arming the recognizer first makes a wrongly routed event show: the armed press must still be
  // due after the loop.
  rig.process(gestureRecord(10.0, threeFingers(P::began)));
  for (const EventType type :
       {EventType::otherMouseDown, EventType::otherMouseUp, EventType::otherMouseDragged,
        EventType::null, static_cast<EventType>(10)}) {
    platform::EventRecord record = mouseRecord(type, 10.1);
    EXPECT_EQ(rig.process(record), test::describe(record));
  }
  EXPECT_TRUE(rig.recognizer.clickState().stopNextMouseDown);
  EXPECT_EQ(rig.notes, Lines{});
}

// With usePrivateFramework on, gesture events still pass on but no longer feed the recognizers and
// the viewer. One run per setting shows the difference in the press, the force recognizer, the
// viewer and the posted events.
TEST(CGEventProcessor, WithThePrivateFrameworkGestureEventsAreNotTracked) {
  const ViewerOn viewerOn;
  for (const bool privateFramework : {false, true}) {
    CountingViewer viewer;
    RigSetup setup = processorWith({{"usePrivateFramework", privateFramework},
                                    {"trackpadThreeClick", true},
                                    {"trackpadThreeTap", true},
                                    {"trackpadOneForce", true}});
    setup.viewer = &viewer;
    EventTapRig rig(setup);
    EXPECT_EQ(rig.process(gestureRecord(10.0, threeFingers(P::began))), "29 b0 100,200 0x0");
    EXPECT_EQ(rig.process(mouseRecord(EventType::leftMouseDown, 10.05)),
              privateFramework ? "1 b0 100,200 0x0" : "25 b2 100,200 0x0");
    // 5 ms after the press is too quick for a human click, which would cancel the tap that the
    // lift at 10.2 completes.
    rig.process(mouseRecord(EventType::leftMouseUp, 10.055));
    rig.process(gestureRecord(10.2, threeFingers(P::ended)));
    EXPECT_EQ(rig.force.mostRecentTouchEvent().has_value(), !privateFramework);
    // When tracking is on, the viewer gets the landing and the lift, each with three fingers.
    const std::vector<std::int64_t> shown =
        privateFramework ? std::vector<std::int64_t>() : std::vector<std::int64_t>({3, 3});
    EXPECT_EQ(viewer.touchCounts, shown) << privateFramework;
    // Without tracking there is no tap either; with it the quick lift is one.
    EXPECT_EQ(rig.delivered().size(), privateFramework ? 0u : 2u) << privateFramework;
  }
}

// A three-finger landing with subtype 6 does not arm the recognizer, so the press that follows
// stays type 1. With subtype 0 the same sequence gives a middle press.
TEST(CGEventProcessor, GestureEventsOfSubtype6AreNotTracked) {
  struct Case {
    std::int16_t subtype;
    const char* press;
  };
  for (const Case c : {Case{0, "25 b2 100,200 0x0"}, Case{6, "1 b0 100,200 0x0"}}) {
    EventTapRig rig(processorWith({{"trackpadThreeClick", true}}));
    rig.process(gestureRecord(10.0, threeFingers(P::began), c.subtype));
    EXPECT_EQ(rig.process(mouseRecord(EventType::leftMouseDown, 10.1)), c.press) << c.subtype;
  }
}

// A resting finger lifts in the event in which three fingers land, then the three lift quickly:
// only the gesture-event recognizer takes that for a tap. An ordinary quick three-finger tap is
// one for both.
TEST(CGEventProcessor, TheRestingTouchSettingChoosesTheThreeFingerTapRecognizer) {
  // restingTapClicks counts posted events, not taps: 2 is the press and release of one tap, and 0
  // means that no tap was recognized. An unset setting gives the same result as true.
  struct Case {
    std::optional<bool> rejectRestingTouch;
    std::size_t restingTapClicks;
  };
  const Case cases[] = {{std::nullopt, 2}, {true, 2}, {false, 0}};
  for (const Case& c : cases) {
    std::vector<test::Seed> seeds = {{"trackpadThreeTap", true}};
    // Stored the way the optional Boolean is kept: 1 true, 2 false.
    if (c.rejectRestingTouch) {
      seeds.push_back({"rejectRestingTouch", std::int64_t{*c.rejectRestingTouch ? 1 : 2}});
    }
    EventTapRig rig(processorWith(seeds));
    const std::string name =
        c.rejectRestingTouch ? (*c.rejectRestingTouch ? "true" : "false") : "unset";
    // Finger 9 rests for 0.5 s and lifts in the very event that brings fingers 1 to 3, which lift
    // 0.3 s later.
    rig.process(gestureRecord(10.0, {{9, P::began, 0.9}}));
    rig.process(gestureRecord(
        10.5, {{9, P::ended, 0.9}, {1, P::began, 0.3}, {2, P::began, 0.5}, {3, P::began, 0.7}}));
    rig.process(gestureRecord(10.6, threeFingers(P::stationary)));
    rig.process(gestureRecord(10.8, threeFingers(P::ended)));
    EXPECT_EQ(rig.delivered().size(), c.restingTapClicks) << name;

    // Clearing keeps the clicks of the first tap out of the count for the ordinary one, which uses
    // new touch ids and lasts 0.2 s.
    rig.clearRecords();
    rig.process(gestureRecord(20.0, {{4, P::began, 0.3}, {5, P::began, 0.5}, {6, P::began, 0.7}}));
    rig.process(gestureRecord(20.2, {{4, P::ended, 0.3}, {5, P::ended, 0.5}, {6, P::ended, 0.7}}));
    EXPECT_EQ(rig.delivered().size(), 2u) << name;
  }
}

// Only the store can switch two trackpad gestures on at once. The click support releases the pan
// press at the lift before the tap recognizer answers the same lift with its click.
TEST(CGEventProcessor, TwoTrackpadGesturesAreBothFedInTheirOrder) {
  EventTapRig rig(processorWith(
      {{"trackpadThreeClick", true}, {"trackpadThreeTap", true}, {"cadTrackpadPan", true}}));
  rig.process(gestureRecord(10.0, threeFingers(P::began)));
  EXPECT_EQ(rig.process(mouseRecord(EventType::leftMouseDown, 10.05)), "25 b2 100,200 0x0");
  // This touch event, coming after the press, turns pan mode on; without it the release below
  // would pass as a middle release.
  rig.process(gestureRecord(10.052, threeFingers(P::stationary)));
  // Too quick for a human click, so the tap is not cancelled; pan mode swallows the release.
  EXPECT_EQ(rig.process(mouseRecord(EventType::leftMouseUp, 10.055)), "drop");
  rig.process(gestureRecord(10.2, threeFingers(P::ended)));
  EXPECT_EQ(rig.notes, (Lines{"middleClick down", "middleClick up", "middleClick downUp"}));
  // The first press was changed in place and so is missing from this list. The leading release
  // closes it, and the press and release that follow are the tap, so neither press is left open.
  EXPECT_EQ(rig.delivered(),
            (Lines{"26 b2 100,200 0x0 s", "25 b2 100,200 0x0 s", "26 b2 100,200 0x0 s"}));
}

}  // namespace
}  // namespace tavrin
