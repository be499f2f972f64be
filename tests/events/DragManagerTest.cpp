/*
 * Checks what becomes of left drags and pointer motion around a middle press: whether they are
 * replaced by posted middle drags, changed in place or passed on. DragRig joins its parts around
 * one click recognizer: the click support feeds it resting fingers, it turns the left press into a
 * middle press, and the drag manager follows that press. Tests therefore hold the press first and
 * drag afterwards. The expected texts give type, button, location and flags; delivered() lists
 * posted events, while drag() returns the fate of the original.
 */
#include "Tavrin/interception/DragManager.h"

#include <gtest/gtest.h>

#include "Tavrin/gestures/TrackpadClickSupport.h"
#include "tests/events/EventTapRig.h"

namespace tavrin {
namespace {

using platform::EventFlags;
using platform::EventType;
using test::EventTapRig;
using test::Lines;
using test::mouseRecord;
using test::RigSetup;
using P = TouchPhase;

// Both flags together print as 0x120000.
constexpr std::uint64_t kShift = 0x20000;
constexpr std::uint64_t kCommand = 0x100000;

// The drag manager on its own, beside a click recognizer whose middle press it follows.
class DragRig {
 public:
  explicit DragRig(std::vector<test::Seed> seeds = {}, std::optional<std::string> front = {})
      : rig(setupFor(std::move(seeds), std::move(front))) {}

  // Three fingers rest on the trackpad and the physical press becomes a middle press.
  void holdMiddlePress() {
    // The touches must come before the press, because they arm the recognizer; otherwise the press
    // would stay a left press.
    trackpad.processTouchEvent(threeResting());
    platform::EventRecord press = mouseRecord(EventType::leftMouseDown, 10.0);
    platform::WindowEvent event = platform::WindowEvent::viewOf(press);
    // False means that the press is not dropped. It is changed through its view instead, so the
    // record itself then reads otherMouseDown. A fatal assertion here ends just this helper, not
    // the test that called it.
    ASSERT_FALSE(rig.recognizer.processMouseEvent(EventType::leftMouseDown, event));
    ASSERT_EQ(press.type, EventType::otherMouseDown);
    // Discards what the set-up recorded, so that a test's list begins with its own drags.
    rig.clearRecords();
  }
  // Pan mode: the fingers stay after the press.
  void enterPanMode() {
    holdMiddlePress();
    // The same touches once more, now after the press, turn pan mode on; callers seed
    // cadTrackpadPan for this.
    trackpad.processTouchEvent(threeResting());
    ASSERT_TRUE(rig.recognizer.clickState().disregardMiddle);
  }

  // "drop", or the drag as it passes.
  std::string drag(platform::EventLocation at, std::uint64_t flags = 0,
                   std::int64_t device = test::kTrackpad) {
    platform::EventRecord record =
        mouseRecord(EventType::leftMouseDragged, 10.1, at, EventFlags(flags), device);
    // The view refers to the record, so a change made in place shows when the record is described
    // afterwards.
    platform::WindowEvent event = platform::WindowEvent::viewOf(record);
    if (drags.processLeftMouseDragged(event)) return "drop";
    return test::describe(record);
  }
  void moved(platform::EventLocation at) {
    platform::EventRecord record = mouseRecord(EventType::mouseMoved, 10.1, at);
    drags.processMouseMoved(platform::WindowEvent::viewOf(record));
  }

  // The click support and the drag manager are constructed from members of the rig, so it has to
  // be built first and destroyed last.
  EventTapRig rig;
  TrackpadClickSupport trackpad{rig.recognizer};
  DragManager drags{rig.recognizer, rig.toggle};

 private:
  // Static, because it runs in the constructor's initializer list before the members exist. It
  // adds the three-finger click to the caller's seeds, since the tests need a middle press to
  // follow.
  static RigSetup setupFor(std::vector<test::Seed> seeds, std::optional<std::string> front) {
    RigSetup setup;
    setup.seeds = std::move(seeds);
    setup.seeds.push_back({"trackpadThreeClick", true});
    setup.build = RigSetup::Build::processor;
    setup.front = std::move(front);
    return setup;
  }
  static TouchEvent threeResting() {
    TouchSet set;
    for (std::int64_t id = 1; id <= 3; ++id) {
      set.insert(Touch{.pos = {0.2f * static_cast<float>(id), 0.5f},
                       .phase = P::stationary,
                       .rawPhase = P::stationary,
                       .deviceWidth = 100,
                       .deviceHeight = 80,
                       .id = id,
                       .touchOrigin = TouchOrigin::nsEvent});
    }
    // The device id is also the default of drag(). The two must agree, since drags of another
    // device are left alone.
    return TouchEvent{.touches = set,
                      .timestamp = 10,
                      .phaseHex = 0x30,
                      .rawPhaseHex = 0x30,
                      .deviceId = test::kTrackpad,
                      .touchCount = 3};
  }
};

// Each left drag is swallowed and one middle drag is posted for it. Here the flags change from
// drag to drag without restarting the press; that happens for the CAD application tested further
// down.
TEST(DragManager, DragsOfAMiddlePressAreReplacedByMiddleDragsAtTheSamePlaceWithTheSameFlags) {
  DragRig d;
  d.holdMiddlePress();
  EXPECT_EQ(d.drag({110, 210}), "drop");
  EXPECT_EQ(d.drag({120, 220}, kCommand), "drop");
  EXPECT_EQ(d.drag({130, 230}, kShift | kCommand), "drop");
  EXPECT_EQ(d.rig.delivered(),
            (Lines{"27 b2 110,210 0x0 s", "27 b2 120,220 0x100000 s", "27 b2 130,230 0x120000 s"}));
}

TEST(DragManager, InPlaceModesChangeOnlyTheType) {
  // In these modes the event itself goes through with type 6 changed to 27, its button stays 0 and
  // nothing is posted. The mode can come from a setting, from an application listed already, or
  // from a JSON array of bundle ids.
  struct Case {
    const char* name;
    std::vector<test::Seed> seeds;
    std::optional<std::string> front;
  };
  const Case cases[] = {
      {"mutateMouseDragEvents", {{"mutateMouseDragEvents", true}}, std::nullopt},
      {"listed application", {}, "com.epicgames.UE4Editor"},
      {"application listed by the setting",
       {{"altMouseDragIds", std::string(R"(["com.example.Orbit"])")}},
       "com.example.Orbit"},
  };
  for (const Case& c : cases) {
    DragRig d(c.seeds, c.front);
    d.holdMiddlePress();
    EXPECT_EQ(d.drag({110, 210}, kCommand), "27 b0 110,210 0x100000") << c.name;
    EXPECT_EQ(d.rig.delivered(), Lines{}) << c.name;
  }
}

TEST(DragManager, DragsOfOtherDevicesAndOrdinaryPressesPassUnchanged) {
  DragRig d;
  EXPECT_EQ(d.drag({110, 210}), "6 b0 110,210 0x0");  // no middle press at all
  d.holdMiddlePress();
  // Device 9 is not the trackpad that holds the press, so its drag stays a left drag with its
  // flags kept.
  EXPECT_EQ(d.drag({120, 220}, kShift, 9), "6 b0 120,220 0x20000");
  EXPECT_EQ(d.rig.delivered(), Lines{});
}

TEST(DragManager, DragsOfAPressReleasedEarlyArePlainMotion) {
  // The application saw the middle release already and no press since.
  DragRig d;
  d.holdMiddlePress();
  // Releases the middle press while the physical button is still down. The left drags that follow
  // have no press behind them for the application, so they pass as type 5, pointer motion, with
  // location and flags kept.
  d.rig.recognizer.releaseHeldPresses();
  d.rig.clearRecords();
  EXPECT_EQ(d.drag({120, 220}, kShift), "5 b0 120,220 0x20000");
  EXPECT_EQ(d.rig.delivered(), Lines{});
}

TEST(DragManager, ADragThatCannotBeRemadeIsStillDropped) {
  DragRig d;
  d.holdMiddlePress();
  // No middle drag can be created, so nothing is posted. The left drag is still withheld, because
  // the application was given a middle press and not a left one.
  d.rig.machine().simEvents().setEventCreationFails(true);
  EXPECT_EQ(d.drag({110, 210}), "drop");
  EXPECT_EQ(d.rig.delivered(), Lines{});

  // A window event with no event record behind it is not the stream's: it passes.
  platform::EventRecord properties = mouseRecord(EventType::leftMouseDragged, 10.2);
  platform::WindowEvent detached = platform::WindowEvent::withoutEventRecord(properties);
  EXPECT_FALSE(d.drags.processLeftMouseDragged(detached));
}

TEST(DragManager, ShiftChangesMidDragRestartTheMiddlePressForTheCadApplication) {
  DragRig d({}, std::string(ApplicationToggle::kFusion360BundleId));
  d.holdMiddlePress();
  const platform::EventLocation at{110, 210};
  // The first drag just records the shift state, and a repeat of the same state changes nothing.
  // The two changes each add a release and a press, so five drags give 5 + 2 * 2 = 9 events.
  for (std::uint64_t flags :
       {std::uint64_t{0}, std::uint64_t{0}, kShift, kShift, std::uint64_t{0}}) {
    EXPECT_EQ(d.drag(at, flags), "drop");
  }
  // The left release and press are posted at the pointer, where the drags before took it, ahead
  // of the first drag with the change.
  EXPECT_EQ(d.rig.delivered(),
            (Lines{"27 b2 110,210 0x0 s", "27 b2 110,210 0x0 s", "2 b0 110,210 0x20000 s",
                   "1 b0 110,210 0x20000 s", "27 b2 110,210 0x20000 s", "27 b2 110,210 0x20000 s",
                   "2 b0 110,210 0x0 s", "1 b0 110,210 0x0 s", "27 b2 110,210 0x0 s"}));
}

TEST(DragManager, ARestartedPressIsANewClickAndTheNextShiftChangeRestartsAgain) {
  // Through the whole stream: the restart's own release passes the click tracker, which must not
  // make the shift state forgotten, and its press is no double click.
  RigSetup setup;
  setup.seeds = {{"trackpadThreeClick", true}};
  setup.front = std::string(ApplicationToggle::kFusion360BundleId);
  EventTapRig rig(setup);
  rig.tap->startTap();
  rig.enter(test::gestureRecord(10.0, test::threeFingers(P::began)));
  rig.enter(mouseRecord(EventType::leftMouseDown, 10.05, {110, 210}, {}, test::kTrackpad));
  rig.clearRecords();
  double t = 10.2;
  // Off, on, off: the first drag records the state and each of the next two changes it.
  for (std::uint64_t flags : {std::uint64_t{0}, kShift, std::uint64_t{0}}) {
    rig.enter(mouseRecord(EventType::leftMouseDragged, t, {110, 210}, EventFlags(flags),
                          test::kTrackpad));
    t += 0.1;
  }
  std::vector<std::string> presses;
  int restarts = 0;
  for (const sim::Json& d : rig.machine().recorder().valuesOf("deliver")) {
    const auto type = d["type"].get<int>();
    // Counts a press whether it is delivered as a left press, type 1, or as a middle press, type
    // 25.
    if (type == 1 || type == 25) {
      ++restarts;
      presses.push_back(std::to_string(type) + " click " + d["clickState"].dump());
    }
  }
  // Both shift changes restart the press; each restarted press counts one click.
  EXPECT_EQ(restarts, 2);
  for (const std::string& press : presses) EXPECT_NE(press.find("click 1"), std::string::npos);
}

TEST(DragManager, AHumanClickForgetsTheShiftStateAndPanOrbitCanBeSwitchedOff) {
  {
    DragRig d({}, std::string(ApplicationToggle::kFusion360BundleId));
    d.holdMiddlePress();
    EXPECT_EQ(d.drag({110, 210}), "drop");
    // The notification clears the remembered shift state. The next drag, with shift, therefore
    // sets it anew and does not count as a change; the return to no shift is what restarts the
    // press.
    d.rig.machine().notificationCenter().post("humanClickDownUp");
    d.rig.clearRecords();
    EXPECT_EQ(d.drag({110, 210}, kShift), "drop");  // only records the shift state
    EXPECT_EQ(d.drag({110, 210}), "drop");
    EXPECT_EQ(d.rig.delivered(), (Lines{"27 b2 110,210 0x20000 s", "2 b0 110,210 0x0 s",
                                        "1 b0 110,210 0x0 s", "27 b2 110,210 0x0 s"}));
  }
  {
    // 2 is the stored form of false for an optional Boolean. With the setting off, the shift
    // change adds no release and press between the two drags.
    DragRig d({{"panOrbitFusion360", std::int64_t{2}}},
              std::string(ApplicationToggle::kFusion360BundleId));
    d.holdMiddlePress();
    d.drag({110, 210});
    d.drag({110, 210}, kShift);
    EXPECT_EQ(d.rig.delivered(), (Lines{"27 b2 110,210 0x0 s", "27 b2 110,210 0x20000 s"}));
  }
}

TEST(DragManager, PanModeMakesAMiddleDragOfEverySecondPointerMotion) {
  DragRig d({{"cadTrackpadPan", true}});
  d.enterPanMode();
  // The first and third motions give drags, while the second and fourth are skipped.
  for (double x : {101.0, 102.0, 103.0, 104.0}) d.moved({x, 200});
  EXPECT_EQ(d.rig.delivered(), (Lines{"27 b2 101,200 0x0 s", "27 b2 103,200 0x0 s"}));
}

TEST(DragManager, PointerMotionOutsidePanModeStillCountsForTheAlternation) {
  DragRig d({{"cadTrackpadPan", true}});
  d.moved({101, 200});  // outside pan mode: nothing, but the next one is the second
  d.enterPanMode();
  // The motion to 101 used up the first turn, so 102 is skipped, 103 gives the drag and 104 is
  // skipped again.
  for (double x : {102.0, 103.0, 104.0}) d.moved({x, 200});
  EXPECT_EQ(d.rig.delivered(), Lines{"27 b2 103,200 0x0 s"});
}

}  // namespace
}  // namespace tavrin
