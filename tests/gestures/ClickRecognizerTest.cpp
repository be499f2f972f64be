/*
 * Plays scripted trackpad touches and mouse events through a click recognizer and checks how each
 * click comes out: unchanged, turned into a middle click in place, or swallowed and replaced by
 * posted events. Touch frames go in through the trackpad and set the arming that later mouse
 * presses are judged by, so the order of touches and presses in a script decides its result. Most
 * tests compare three records: what became of each mouse event, what was posted in addition, and
 * which middle-click notifications were sent. The rest look at the recognizer's state directly, or
 * at releases forced early, several devices at once and releases that never arrive.
 */
#include "Tavrin/gestures/ClickRecognizer.h"

#include <gtest/gtest.h>

#include <utility>

#include "tests/gestures/ClickTestSupport.h"

namespace tavrin::test {
namespace {

using platform::EventFlags;
using platform::EventLocation;
using platform::EventType;

// One input of a scenario: a touch event, or a physical mouse event.
struct Step {
  // When set, the step is a touch event and the mouse fields below are ignored; such a step adds
  // nothing to the outcomes.
  std::optional<TouchEvent> touch{};
  EventType type = EventType::null;
  double t = 0;
  // The default press position. It differs on purpose from the default release position (110,210)
  // and from the rig's pointer (300,400), so the coordinates of a posted event tell which source
  // its position came from.
  EventLocation at{100, 200};
  // Raw flag bits, turned into EventFlags when the step is played. Expected strings show them in
  // hex without a prefix: 0x20000 appears as 20000.
  std::uint64_t flags = 0;
};

Step touches(int count) {
  return Step{.touch = fingers(count)};
}
Step lift() {
  return Step{.touch = lifted()};
}
// The touches of another device than the pressing one.
Step touchesOf(std::int64_t device, int count) {
  TouchEvent event = fingers(count);
  event.deviceId = device;
  return Step{.touch = event};
}
Step liftOf(std::int64_t device) {
  TouchEvent event = lifted();
  event.deviceId = device;
  return Step{.touch = event};
}
// The end of the gesture as a gesture event reports it, with its own event record.
Step liftWithGestureEvent(EventLocation at) {
  // Carries a position of its own, so a pan release posted at this lift can be told apart from one
  // posted at the pointer.
  TouchEvent end = lifted();
  platform::EventRecord record;
  record.type = EventType::gesture;
  record.location = at;
  end.nsEvent = platform::WindowEvent::fromEventRecord(std::as_const(record));
  return Step{.touch = end};
}
Step press(double t, std::uint64_t flags = 0, EventLocation at = {100, 200}) {
  return Step{.type = EventType::leftMouseDown, .t = t, .at = at, .flags = flags};
}
Step release(double t, std::uint64_t flags = 0, EventLocation at = {110, 210}) {
  return Step{.type = EventType::leftMouseUp, .t = t, .at = at, .flags = flags};
}
Step rightPress(double t) {
  return Step{.type = EventType::rightMouseDown, .t = t};
}
Step rightRelease(double t) {
  return Step{.type = EventType::rightMouseUp, .t = t, .at = {110, 210}};
}

// Expected mouse outcomes read "type button flags". An untouched left press is "1 b0 f0" and its
// release "2 b0 f0"; right ones are 3 and 4 with b1; middle ones are 25 and 26 with b2. Scenarios
// are filled in by position, so the three lists at the end must keep this order: they share one
// type, and a swap would still compile.
struct Scenario {
  const char* name;
  std::vector<Seed> seeds;
  std::vector<Step> steps;
  std::vector<std::string> outcomes;   // per mouse step: "drop" or what passed
  std::vector<std::string> delivered;  // synthesized events: "type button x,y flags"
  std::vector<std::string> notes;      // "middleClick <stage>" notifications, in order
};

// Each scenario gets a fresh rig, so no arming or held press leaks from one to the next. The three
// checks are non-fatal: one failing scenario still reports all its differences, and the later
// scenarios still run.
void run(const Scenario& s) {
  ClickRig rig(s.seeds);
  std::vector<std::string> outcomes;
  for (const Step& step : s.steps) {
    if (step.touch) {
      rig.trackpad.processTouchEvent(*step.touch);
    } else {
      // One outcome per mouse step, in step order, so the expected list is shorter than the step
      // list whenever touches are mixed in.
      outcomes.push_back(
          rig.mouse(mouseRecord(step.type, step.t, step.at, EventFlags(step.flags))));
    }
  }
  std::vector<std::string> middleNotes;
  for (const std::string& note : rig.notes) {
    // With a start position of 0, rfind can match at the very beginning only, which makes this a
    // prefix test. Other notifications the rig recorded are left out of the comparison.
    if (note.rfind("middleClick", 0) == 0) middleNotes.push_back(note);
  }
  EXPECT_EQ(outcomes, s.outcomes) << s.name;
  EXPECT_EQ(rig.delivered(), s.delivered) << s.name;
  EXPECT_EQ(middleNotes, s.notes) << s.name;
}

const std::vector<std::string> kNone;
// The pair sent when press and release are handled separately, whether changed in place or
// synthesized. A whole click made at the release sends the single "middleClick downUp" instead.
const std::vector<std::string> kChangedDownUp = {"middleClick down", "middleClick up"};

// Covers the choice made at the press (three fingers, or the modifier) and the two ways to carry
// it out: rewriting the event in place or dropping it and posting another. Once a press has become
// a middle press, its release must become a middle release even if the fingers have left by then;
// otherwise the button would stay down. With noClickSync nothing has been posted at the press, so
// the finger count at the release can still turn the click back into a left one.
TEST(ClickRecognizer, ThreeFingerClicks) {
  // Trigger bits are taken out of the press's flags: 0x900000 with trigger 0x800000 leaves
  // 0x100000, while the release keeps 0x900000. Strict mode wants the trigger alone, so the same
  // 0x900000 stays a left press there. The bounce limit is tested from both sides, 5 ms being too
  // short and 10 ms enough. That second case starts at 0.0 so that the difference is exactly the
  // double 0.01; 1.01 - 1.0 would come out slightly larger and miss the boundary.
  const Scenario scenarios[] = {
      {"defaults: press and release become button 2 in place",
       {},
       {touches(3), press(1.0), touches(3), release(1.2)},
       {"25 b2 f0", "26 b2 f0"},
       kNone,
       kChangedDownUp},
      {"defaults: not armed, both pass as they are",
       {},
       {touches(2), press(1.0), release(1.2)},
       {"1 b0 f0", "2 b0 f0"},
       kNone,
       kNone},
      {"defaults: right-button events are judged like left ones",
       {},
       {touches(3), rightPress(1.0), rightRelease(1.2)},
       {"25 b2 f0", "26 b2 f0"},
       kNone,
       kChangedDownUp},
      {"mutate off: both dropped, middle press and release at their positions",
       {{"mutateClickEvents", std::int64_t{2}}},
       {touches(3), press(1.0, 0x20000), release(1.2, 0x20000)},
       {"drop", "drop"},
       {"25 2 100,200 20000", "26 2 110,210 20000"},
       kChangedDownUp},
      {"noClickSync: nothing at the press, the whole click at the release",
       {{"noClickSync", true}},
       {touches(3), press(1.0), release(1.2, 0x20000)},
       {"drop", "drop"},
       {"25 2 110,210 20000", "26 2 110,210 20000"},
       {"middleClick downUp"}},
      {"noClickSync: 5 ms from press to release is a bounce, nothing at all",
       {{"noClickSync", true}},
       {touches(3), press(1.0), release(1.005)},
       {"drop", "drop"},
       kNone,
       kNone},
      {"noClickSync: exactly 10 ms is a click",
       {{"noClickSync", true}},
       {touches(3), press(0.0), release(0.01)},
       {"drop", "drop"},
       {"25 2 110,210 0", "26 2 110,210 0"},
       {"middleClick downUp"}},
      {"noClickSync: fingers down to two before the release give the left click back",
       {{"noClickSync", true}},
       {touches(3), press(1.0), touches(2), release(1.2)},
       {"drop", "drop"},
       {"1 0 300,400 0", "2 0 300,400 0"},
       kNone},
      {"defaults: fingers down to two, the changed press still gets its middle release",
       {},
       {touches(3), press(1.0), touches(2), release(1.2)},
       {"25 b2 f0", "26 b2 f0"},
       kNone,
       kChangedDownUp},
      {"defaults: all fingers lifted before the release, still a middle release",
       {},
       {touches(3), press(1.0), lift(), release(1.2)},
       {"25 b2 f0", "26 b2 f0"},
       kNone,
       kChangedDownUp},
      {"modifier, non-strict: fn+command press becomes middle with command, release follows",
       {{"modifierMiddle", std::int64_t{0x800000}}},
       {press(1.0, 0x900000), release(1.2, 0x900000)},
       {"25 b2 f100000", "26 b2 f900000"},
       kNone,
       kChangedDownUp},
      {"modifier, non-strict: fn alone, no fingers needed",
       {{"modifierMiddle", std::int64_t{0x800000}}},
       {touches(1), press(1.0, 0x800000), release(1.2)},
       {"25 b2 f0", "26 b2 f0"},
       kNone,
       kChangedDownUp},
      {"modifier, non-strict: command alone is a plain press",
       {{"modifierMiddle", std::int64_t{0x800000}}},
       {press(1.0, 0x100000), release(1.2, 0x100000)},
       {"1 b0 f100000", "2 b0 f100000"},
       kNone,
       kNone},
      {"modifier, strict: fn+command stays a left press; fn alone becomes middle without flags",
       {{"modifierMiddle", std::int64_t{0x800000}}, {"strictModifierMiddle", std::int64_t{1}}},
       {press(1.0, 0x900000), release(1.2, 0x900000), press(2.0, 0x800000), release(2.2, 0x800000)},
       {"1 b0 f900000", "2 b0 f900000", "25 b2 f0", "26 b2 f800000"},
       kNone,
       kChangedDownUp},
      {"modifier, mutate off: synthesized press without the trigger key",
       {{"modifierMiddle", std::int64_t{0x800000}}, {"mutateClickEvents", std::int64_t{2}}},
       {press(1.0, 0x900000), release(1.2, 0x900000)},
       {"drop", "drop"},
       {"25 2 100,200 100000", "26 2 110,210 900000"},
       kChangedDownUp},
      {"modifier, strict, mutate off: the source's flags",
       {{"modifierMiddle", std::int64_t{0x800000}},
        {"strictModifierMiddle", std::int64_t{1}},
        {"mutateClickEvents", std::int64_t{2}}},
       {press(1.0, 0x800000)},
       {"drop"},
       {"25 2 100,200 0"},
       {"middleClick down"}},
      {"modifier bits below the device-independent mask never trigger",
       {{"modifierMiddle", std::int64_t{0x1}}},
       {press(1.0, 0x1), release(1.2, 0x1)},
       {"1 b0 f1", "2 b0 f1"},
       kNone,
       kNone},
  };
  for (const Scenario& s : scenarios) run(s);
}

// Pan mode begins with a three-finger frame after the press and holds the middle button past the
// physical release, which is swallowed with its flags remembered. The lift then posts the one
// middle release. If the lift comes first, there are no remembered flags and the source's are
// used.
TEST(ClickRecognizer, PanMode) {
  const std::vector<Seed> pan = {{"cadTrackpadPan", true}};
  // With a second press during the pan, the later release's flags win: the first release carries
  // 0, the second 0x20000, and the lift posts 20000. A press that comes while only two fingers
  // rest ends the pan instead, so the middle release takes that press's position and flags
  // (120,220 and 20000) and the press itself goes through as a left one.
  const Scenario scenarios[] = {
      {"press to lift: one middle release with the release's flags, at the pointer",
       pan,
       {touches(3), press(1.0), touches(3), touches(3), release(1.2, 0x100000), touches(3),
        touches(3), lift()},
       {"25 b2 f0", "drop"},
       {"26 2 300,400 100000"},
       kChangedDownUp},
      {"lifted as a gesture event reports it: at the gesture event's position",
       pan,
       {touches(3), press(1.0), touches(3), release(1.2, 0x100000), liftWithGestureEvent({50, 60})},
       {"25 b2 f0", "drop"},
       {"26 2 50,60 100000"},
       kChangedDownUp},
      {"lifted before the physical release: the source's flags",
       pan,
       {touches(3), press(1.0), touches(3), lift()},
       {"25 b2 f0"},
       {"26 2 300,400 0"},
       kChangedDownUp},
      {"a new press while armed is swallowed and pan mode stays",
       pan,
       {touches(3), press(1.0), touches(3), release(1.2), touches(3), press(2.0), touches(3),
        release(2.2, 0x20000), touches(3), lift()},
       {"25 b2 f0", "drop", "drop", "drop"},
       {"26 2 300,400 20000"},
       kChangedDownUp},
      {"a new press while not armed releases the middle button first, then passes",
       pan,
       {touches(3), press(1.0), touches(3), release(1.2), touches(2),
        press(2.0, 0x20000, {120, 220}), release(2.2), lift()},
       {"25 b2 f0", "drop", "1 b0 f20000", "2 b0 f0"},
       {"26 2 120,220 20000"},
       kChangedDownUp},
      {"pan off: three fingers after the press keep the state armed, no pan",
       {},
       {touches(3), press(1.0), touches(3), release(1.2), lift()},
       {"25 b2 f0", "26 b2 f0"},
       kNone,
       kChangedDownUp},
  };
  for (const Scenario& s : scenarios) run(s);
}

// Each device's touches arm, disarm and hold pan mode for themselves: the frames and lifts of
// another device end nothing they did not make.
TEST(ClickRecognizer, EachDevicesTouchesArmAndEndOnlyTheirOwn) {
  // The mouse events here keep the default device while the touches name theirs, so only the touch
  // side varies. Arming by device 7 survives frames of one or two fingers from device 9, and a pan
  // held by device 7 yields a single release in spite of device 8's frames and lift.
  const std::vector<Seed> pan = {{"cadTrackpadPan", true}};
  const Scenario scenarios[] = {
      {"another device's resting finger leaves the arming alone",
       {},
       {touchesOf(7, 3), touchesOf(9, 1), press(1.0), touchesOf(9, 2), release(1.2), liftOf(9),
        liftOf(7)},
       {"25 b2 f0", "26 b2 f0"},
       kNone,
       kChangedDownUp},
      {"another trackpad's lift leaves pan mode to the lift of its own fingers",
       pan,
       {touchesOf(7, 3), press(1.0), touchesOf(7, 3), release(1.2), touchesOf(8, 3), liftOf(8),
        touchesOf(7, 3), liftOf(7)},
       {"25 b2 f0", "drop"},
       {"26 2 300,400 0"},
       kChangedDownUp},
      {"another trackpad's three fingers neither arm a pan of their own nor take this one",
       pan,
       {touchesOf(7, 3), press(1.0), touchesOf(8, 3), touchesOf(7, 3), release(1.2), liftOf(7),
        liftOf(8)},
       {"25 b2 f0", "drop"},
       {"26 2 300,400 0"},
       kChangedDownUp},
      {"with the whole click at the release no pan mode begins: the click comes",
       {{"cadTrackpadPan", true}, {"noClickSync", true}},
       {touches(3), press(1.0), touches(3), release(1.2), lift()},
       {"drop", "drop"},
       {"25 2 110,210 0", "26 2 110,210 0"},
       {"middleClick downUp"}},
  };
  for (const Scenario& s : scenarios) run(s);
}

// By default a right press under three fingers becomes a middle press. With this setting it passes
// as a right press and also clears everything the earlier left press had set up.
TEST(ClickRecognizer, RightClickBlockOffResetsTheStateOnARightPress) {
  ClickRig rig({{"rightClickBlock", std::int64_t{2}}});
  rig.trackpad.processTouchEvent(fingers(3));
  EXPECT_EQ(rig.mouse(mouseRecord(EventType::leftMouseDown, 1.0)), "25 b2 f0");
  // Fatal, because the checks below mean something only if a middle press is really held at this
  // point.
  ASSERT_TRUE(rig.recognizer.isDownClicked(kDevice));
  EXPECT_EQ(rig.mouse(mouseRecord(EventType::rightMouseDown, 1.1)), "3 b1 f0");
  // Compared with a default state, so the arming and the time stamp of the first press must be
  // gone as well, not just the held press.
  EXPECT_EQ(rig.recognizer.clickState(), ClickState{}) << toString(rig.recognizer.clickState());
  EXPECT_FALSE(rig.recognizer.isDownClicked(kDevice));
  // The middle press it held is not left down: released at the reset, and the left release
  // that follows, which belongs to nothing any more, is swallowed.
  EXPECT_EQ(rig.delivered(), (std::vector<std::string>{"26 2 100,200 0"}));
  EXPECT_EQ(rig.mouse(mouseRecord(EventType::leftMouseUp, 1.2)), "drop");
  EXPECT_EQ(rig.mouse(mouseRecord(EventType::rightMouseUp, 1.3)), "4 b1 f0");
  // No lift was sent, yet this press stays a left one: the reset took the arming away, and no
  // touch frame has come since to restore it.
  EXPECT_EQ(rig.mouse(mouseRecord(EventType::leftMouseDown, 2.0)), "1 b0 f0");
}

TEST(ClickRecognizer, ReleasingHeldPressesLeavesNothingHeldOrArmed) {
  // A taken-over press whose physical release will not come back, and a held pan press.
  struct Case {
    const char* name;
    std::vector<Seed> seeds;
    // Whether the button's physical release arrives before the forced one. When it does, in pan
    // mode, it is swallowed and its flags 0x100000 show up in the release posted later.
    bool physicalRelease;
    std::vector<std::string> delivered;
  };
  const Case cases[] = {
      {"a press held", {}, false, {"26 2 300,400 0"}},
      {"pan mode", {{"cadTrackpadPan", true}}, true, {"26 2 300,400 100000"}},
  };
  for (const Case& c : cases) {
    ClickRig rig(c.seeds);
    rig.trackpad.processTouchEvent(fingers(3));
    EXPECT_EQ(rig.mouse(mouseRecord(EventType::leftMouseDown, 1.0)), "25 b2 f0") << c.name;
    // Starts pan mode in the case that has it switched on; in the other case it just leaves the
    // press held and armed.
    rig.trackpad.processTouchEvent(fingers(3));
    if (c.physicalRelease) {
      rig.mouse(mouseRecord(EventType::leftMouseUp, 1.2, {110, 210}, EventFlags(0x100000)));
    }
    rig.recognizer.releaseHeldPresses();
    rig.recognizer.releaseHeldPresses();  // once only
    EXPECT_EQ(rig.delivered(), c.delivered) << c.name;
    // Only the time of the press survives. Arming, touch device and remembered release flags must
    // all be back at their defaults, or the next click would be judged by leftovers.
    ClickState expected;
    expected.mouseDownTimeStamp = 1.0;
    EXPECT_EQ(rig.recognizer.clickState(), expected) << c.name;
    EXPECT_FALSE(rig.recognizer.isDownClicked(kDevice)) << c.name;
    // Another device's click afterwards is a plain left click.
    EXPECT_EQ(rig.mouse(mouseRecord(EventType::leftMouseDown, 2.0)), "1 b0 f0") << c.name;
    // In the first case the physical release of the press at 1.0 never came. The press at 2.0
    // makes that wait pointless, so this release belongs to the new press and must pass, not be
    // swallowed.
    EXPECT_EQ(rig.mouse(mouseRecord(EventType::leftMouseUp, 2.1)), "2 b0 f0") << c.name;
  }
}

// The lift needs a position for the middle release but has neither a gesture event nor a readable
// pointer to take it from.
TEST(ClickRecognizer, APanReleaseWithThePointerUnreadableIsPostedWhereItWasLastSeen) {
  ClickRig rig({{"cadTrackpadPan", true}});
  rig.trackpad.processTouchEvent(fingers(3));
  rig.mouse(mouseRecord(EventType::leftMouseDown, 1.0));
  rig.trackpad.processTouchEvent(fingers(3));
  rig.mouse(mouseRecord(EventType::leftMouseUp, 1.2, {110, 210}));
  // Moved to a readable place first, then made unreadable. The expected 110,210 thus shows that
  // the fallback is the last intercepted mouse event and not the last pointer position that could
  // have been read.
  rig.engine.machine.simEvents().setPointer(EventLocation{320, 410});
  rig.engine.machine.simEvents().setPointer(std::nullopt);
  // Where the last intercepted event was: the physical release.
  rig.trackpad.processTouchEvent(lifted());
  EXPECT_EQ(rig.delivered(), (std::vector<std::string>{"26 2 110,210 0"}));
}

// With noClickSync the press is swallowed and nothing is posted yet, so the state alone must carry
// all that the release needs: that it is to be stopped, when the press came and whose touches
// armed it.
TEST(ClickRecognizer, WritesTheWholeStateBackAfterAPress) {
  ClickRig rig({{"noClickSync", true}});
  rig.trackpad.processTouchEvent(fingers(3));
  rig.mouse(mouseRecord(EventType::leftMouseDown, 1.5));
  ClickState expected;
  expected.stopNextMouseDown = true;
  expected.gestureEngaged = true;
  expected.stopNextMouseUp = true;
  expected.mouseDownTimeStamp = 1.5;
  expected.touchDevice = kDevice;
  EXPECT_EQ(rig.recognizer.clickState(), expected) << toString(rig.recognizer.clickState());
  // No middle press has been posted at this point, so none counts as held even though the release
  // is already claimed.
  EXPECT_FALSE(rig.recognizer.isDownClicked(kDevice));
}

TEST(ClickRecognizer, OtherEventTypesPassUntouched) {
  ClickRig rig;
  rig.trackpad.processTouchEvent(fingers(3));
  for (EventType type : {EventType::mouseMoved, EventType::otherMouseDown, EventType::gesture,
                         EventType::pressure}) {
    platform::EventRecord record = mouseRecord(type, 1.0);
    platform::WindowEvent event = platform::WindowEvent::viewOf(record);
    // False means the event goes on to its receiver. The record's type is checked too, since a
    // taken-over click is rewritten in place.
    EXPECT_FALSE(rig.recognizer.processMouseEvent(type, event));
    EXPECT_EQ(record.type, type);
  }
  // The arming is still there: these events do not use it up, and a following press would still be
  // judged by it.
  EXPECT_TRUE(rig.recognizer.clickState().stopNextMouseDown);
  EXPECT_TRUE(rig.notes.empty());
}

TEST(ClickRecognizer, WithoutAnEventRecordSynthesizesAtThePointerWithTheSourcesFlags) {
  ClickRig rig({{"mutateClickEvents", std::int64_t{2}}});
  rig.trackpad.processTouchEvent(fingers(3));
  for (EventType type : {EventType::leftMouseDown, EventType::leftMouseUp}) {
    // The wrapped record has position 100,200 and shift, but without an event record neither may
    // be used. The posted events show the pointer's 300,400 and flags 0 instead.
    platform::WindowEvent event = platform::WindowEvent::withoutEventRecord(
        mouseRecord(type, 1.0, {100, 200}, EventFlags::shift));
    EXPECT_TRUE(rig.recognizer.processMouseEvent(type, event));
  }
  EXPECT_EQ(rig.delivered(), (std::vector<std::string>{"25 2 300,400 0", "26 2 300,400 0"}));
}

TEST(ClickRecognizer, APanReleaseWithoutAnEventRecordKeepsNoFlags) {
  ClickRig rig({{"cadTrackpadPan", true}});
  rig.trackpad.processTouchEvent(fingers(3));
  rig.mouse(mouseRecord(EventType::leftMouseDown, 1.0));
  rig.trackpad.processTouchEvent(fingers(3));
  platform::WindowEvent up = platform::WindowEvent::withoutEventRecord(
      mouseRecord(EventType::leftMouseUp, 1.2, {100, 200}, EventFlags::shift));
  EXPECT_TRUE(rig.recognizer.processMouseEvent(EventType::leftMouseUp, up));
  // An empty value differs from remembered flags of zero: it makes the lift fall back to the
  // source's flags. Had shift been kept, it would appear in the release posted below.
  EXPECT_EQ(rig.recognizer.clickState().upFlags, std::nullopt);
  rig.trackpad.processTouchEvent(lifted());
  EXPECT_EQ(rig.delivered(), (std::vector<std::string>{"26 2 300,400 0"}));
}

// Handlers run on the posting thread: they must find the lock free and the state written back.
TEST(ClickRecognizer, NotificationHandlersSeeTheStateAlreadyWrittenBack) {
  struct Case {
    const char* name;
    std::vector<Seed> seeds;
    std::vector<Step> steps;
    // One entry per notification: its stage, then the state as the handler reads it. In the first
    // case "up" has gone from the state by the second entry, because the release was already
    // accounted for. In the pan case only the press time is left, so pan mode was taken down
    // before the handler ran.
    std::vector<std::string> seen;
  };
  const Case cases[] = {
      {"changed in place",
       {},
       {touches(3), press(1.0), release(1.2)},
       {"down {down engaged up t=1 touches=7}", "up {down engaged t=1 touches=7}"}},
      {"synthesized",
       {{"mutateClickEvents", std::int64_t{2}}},
       {touches(3), press(1.0)},
       {"down {down engaged up t=1 touches=7}"}},
      {"pan release at the lift",
       {{"cadTrackpadPan", true}},
       {touches(3), press(1.0), touches(3), release(1.2, 0x20000), lift()},
       {"down {down engaged up t=1 touches=7}", "up {t=1}"}},
  };
  for (const Case& c : cases) {
    ClickRig rig(c.seeds);
    std::vector<std::string> seen;
    // Registered before the first step, so the notification sent at the press is caught too.
    rig.engine.machine.notificationCenter().addObserver(
        "middleClick", [&](const platform::Notification& n) {
          // Reads the state from inside the handler. If the recognizer notified while holding its
          // lock, or before writing back, this call would block or show the old state.
          seen.push_back(std::string(n.object->caseName()) + " " +
                         toString(rig.recognizer.clickState()));
        });
    for (const Step& step : c.steps) {
      if (step.touch) {
        rig.trackpad.processTouchEvent(*step.touch);
      } else {
        rig.mouse(mouseRecord(step.type, step.t, step.at, EventFlags(step.flags)));
      }
    }
    EXPECT_EQ(seen, c.seen) << c.name;
  }
}

// Presses of several devices, and of two buttons of one device, held at once.
TEST(ClickRecognizer, EachPressGetsTheReleaseItsOwnPressBecame) {
  using T = EventType;
  struct Input {
    // Hides the helper function of the same name only inside this struct; the loop below still
    // calls that helper with this value.
    std::optional<int> fingers{};  // a touch event of this many fingers, else a mouse event
    T type = T::null;
    std::int64_t device = kDevice;
    double t = 0;
  };
  struct Case {
    const char* name;
    std::vector<Input> inputs;
    std::vector<std::string> outcomes;  // per mouse event
  };
  // The finger count changes between press and release on purpose. In the first case device 2
  // presses under two fingers and stays left; three fingers rest again when it lets go, yet the
  // release stays "2 b0 f0", because the press decided it. Device 7's release is still a middle
  // one although another release came in between.
  const Case cases[] = {
      {"two devices",
       {{3},
        {{}, T::leftMouseDown, 7, 1.0},
        {2},
        {{}, T::leftMouseDown, 2, 1.1},
        {3},
        {{}, T::leftMouseUp, 2, 1.2},
        {{}, T::leftMouseUp, 7, 1.3}},
       {"25 b2 f0", "1 b0 f0", "2 b0 f0", "26 b2 f0"}},
      {"left and right of one device",
       {{3},
        {{}, T::leftMouseDown, 7, 1.0},
        {2},
        {{}, T::rightMouseDown, 7, 1.1},
        {3},
        {{}, T::rightMouseUp, 7, 1.2},
        {{}, T::leftMouseUp, 7, 1.3}},
       {"25 b2 f0", "3 b1 f0", "4 b1 f0", "26 b2 f0"}},
      {"both taken over, released in the other order",
       {{3},
        {{}, T::leftMouseDown, 7, 1.0},
        {{}, T::leftMouseDown, 2, 1.1},
        {{}, T::leftMouseUp, 7, 1.2},
        {{}, T::leftMouseUp, 2, 1.3}},
       {"25 b2 f0", "25 b2 f0", "26 b2 f0", "26 b2 f0"}},
  };
  for (const Case& c : cases) {
    ClickRig rig;
    std::vector<std::string> outcomes;
    for (const Input& input : c.inputs) {
      if (input.fingers) {
        rig.trackpad.processTouchEvent(fingers(*input.fingers));
      } else {
        outcomes.push_back(
            rig.mouse(mouseRecord(input.type, input.t, {100, 200}, {}, input.device)));
      }
    }
    EXPECT_EQ(outcomes, c.outcomes) << c.name;
    // Once every press has had its release, no further release may be claimed, in whatever order
    // they came.
    EXPECT_FALSE(rig.recognizer.clickState().stopNextMouseUp) << c.name;
  }
}

// A middle release posted early on the user's behalf: the physical release that follows is
// swallowed, a later click of that device is a click again, and only the presses the named
// device made or its touches armed are released.
TEST(ClickRecognizer, ReleasedEarlyPressesSwallowTheirPhysicalRelease) {
  // Must differ from kDevice, which makes the press: otherwise naming the pressing device and
  // naming the arming device would be the same case.
  constexpr std::int64_t kTouches = 9;  // the trackpad whose fingers arm
  struct Case {
    const char* name;
    std::optional<std::int64_t> releasedDevice;  // none: every press
    std::vector<std::string> delivered;
    std::string physicalRelease;
    std::string nextPress;  // still armed while the fingers that armed rest
  };
  // Naming the pressing device releases its press but leaves the resting fingers' arming, so the
  // next press is a middle one again. Naming the touch device, or none, ends the arming too, and
  // the next press is a plain left one. Device 5 has no part in the press, so nothing is posted
  // and the physical release becomes the middle release as usual.
  const Case cases[] = {
      {"every press", std::nullopt, {"26 2 300,400 0"}, "drop", "1 b0 f0"},
      {"the press's own device", kDevice, {"26 2 300,400 0"}, "drop", "25 b2 f0"},
      {"the device whose touches armed it", kTouches, {"26 2 300,400 0"}, "drop", "1 b0 f0"},
      {"another device", 5, {}, "26 b2 f0", "25 b2 f0"},
  };
  for (const Case& c : cases) {
    ClickRig rig;
    TouchEvent three = fingers(3);
    three.deviceId = kTouches;
    rig.trackpad.processTouchEvent(three);
    ASSERT_EQ(rig.mouse(mouseRecord(EventType::leftMouseDown, 1.0)), "25 b2 f0") << c.name;
    if (c.releasedDevice) {
      rig.recognizer.releaseHeldPresses(*c.releasedDevice);
    } else {
      rig.recognizer.releaseHeldPresses();
    }
    EXPECT_EQ(rig.delivered(), c.delivered) << c.name;
    // Must be asked before the physical release is played, since that release uses up the mark.
    EXPECT_EQ(rig.recognizer.isReleasedEarly(kDevice), c.physicalRelease == "drop") << c.name;
    EXPECT_EQ(rig.mouse(mouseRecord(EventType::leftMouseUp, 1.2)), c.physicalRelease) << c.name;
    // Holds in all four cases: a swallowed release and a converted one both take the press off the
    // list.
    EXPECT_TRUE(rig.recognizer.pendingPresses().empty()) << c.name;
    EXPECT_EQ(rig.mouse(mouseRecord(EventType::leftMouseDown, 2.0)), c.nextPress) << c.name;
  }
}

// Two presses are released early, one per device, and each is then settled in its own way while
// gestures are off: one by its physical release, the other by a new press.
TEST(ClickRecognizer, WhileGesturesAreOffOnlyAReleasedEarlyPressIsStillJudged) {
  ClickRig rig;
  rig.trackpad.processTouchEvent(fingers(3));
  rig.mouse(mouseRecord(EventType::leftMouseDown, 1.0));
  // Device 2 presses while the first press is still held, so the release below has to post two
  // middle releases.
  rig.mouse(mouseRecord(EventType::leftMouseDown, 1.0, {100, 200}, {}, 2));
  rig.recognizer.releaseHeldPresses();
  EXPECT_EQ(rig.delivered(), (std::vector<std::string>{"26 2 300,400 0", "26 2 300,400 0"}));
  platform::EventRecord up = mouseRecord(EventType::leftMouseUp, 1.2);
  const platform::WindowEvent release = platform::WindowEvent::viewOf(up);
  EXPECT_TRUE(rig.recognizer.processWhileGesturesOff(EventType::leftMouseUp, release));
  // The same release offered a second time passes: the first one used up the entry, and a device's
  // later releases must not be lost.
  EXPECT_FALSE(rig.recognizer.processWhileGesturesOff(EventType::leftMouseUp, release));
  // A press of device 2 means its earlier release was lost: its own release passes.
  platform::EventRecord down2 = mouseRecord(EventType::leftMouseDown, 1.3, {100, 200}, {}, 2);
  platform::EventRecord up2 = mouseRecord(EventType::leftMouseUp, 1.4, {100, 200}, {}, 2);
  EXPECT_FALSE(rig.recognizer.processWhileGesturesOff(EventType::leftMouseDown,
                                                      platform::WindowEvent::viewOf(down2)));
  EXPECT_FALSE(rig.recognizer.processWhileGesturesOff(EventType::leftMouseUp,
                                                      platform::WindowEvent::viewOf(up2)));
  EXPECT_TRUE(rig.recognizer.pendingPresses().empty());
}

TEST(ClickRecognizer, PanModeEndingBeforeThePhysicalReleasePostsItsReleaseOnce) {
  ClickRig rig({{"cadTrackpadPan", true}});
  rig.trackpad.processTouchEvent(fingers(3));
  EXPECT_EQ(rig.mouse(mouseRecord(EventType::leftMouseDown, 1.0)), "25 b2 f0");
  rig.trackpad.processTouchEvent(fingers(3));
  // Fatal, because without pan mode the lifts below would have nothing to end.
  ASSERT_TRUE(rig.recognizer.clickState().disregardMiddle);
  // Another device's touches ending end nothing of this pan.
  TouchEvent otherLift = lifted();
  otherLift.deviceId = 8;
  rig.trackpad.processTouchEvent(otherLift);
  EXPECT_TRUE(rig.recognizer.clickState().disregardMiddle);
  rig.trackpad.processTouchEvent(lifted());
  EXPECT_EQ(rig.mouse(mouseRecord(EventType::leftMouseUp, 1.2)), "drop");
  // Checked after both the lift and the physical release, so a second middle release posted by
  // either would be seen here.
  EXPECT_EQ(rig.delivered(), (std::vector<std::string>{"26 2 300,400 0"}));
  EXPECT_EQ(rig.recognizer.clickState(), ClickState{.mouseDownTimeStamp = 1.0})
      << toString(rig.recognizer.clickState());
}

TEST(ClickRecognizer, APressWhoseReleaseWasLostIsReleasedByTheNextPress) {
  ClickRig rig;
  rig.trackpad.processTouchEvent(fingers(3));
  EXPECT_EQ(rig.mouse(mouseRecord(EventType::leftMouseDown, 1.0)), "25 b2 f0");
  // The same button pressed again: the release between never reached the tap.
  EXPECT_EQ(rig.mouse(mouseRecord(EventType::leftMouseDown, 2.0, {120, 220})), "25 b2 f0");
  // Posted at the new press's position, 120,220, before that press becomes a middle press itself.
  // Without it the application would get two middle presses in a row.
  EXPECT_EQ(rig.delivered(), (std::vector<std::string>{"26 2 120,220 0"}));
  // Belongs to the second press, which has its own entry, so the release posted for the first one
  // does not cause this one to be swallowed.
  EXPECT_EQ(rig.mouse(mouseRecord(EventType::leftMouseUp, 2.1)), "26 b2 f0");
}

}  // namespace
}  // namespace tavrin::test
