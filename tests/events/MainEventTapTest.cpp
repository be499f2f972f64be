/*
 * Drives the main event tap through its life on a simulated machine: creation, pausing,
 * replacement, release and failure, together with what each state does to a three-finger press. A
 * test puts its settings, trust and front application into a setup, builds the rig from it, starts
 * the tap, then acts through notifications, direct calls or hardware events. The results are read
 * back from the machine's recorder as tap operations, delivered events, log lines and alerts,
 * beside the count of live taps. Records pile up until they are cleared, so most exact comparisons
 * depend on clearing them just before the step under test.
 */
#include "Tavrin/interception/MainEventTap.h"

#include <gtest/gtest.h>

#include "Tavrin/policy/EventTapInstruction.h"
#include "Tavrin/shell/SystemPrefsUtil.h"
#include "tests/events/EventTapRig.h"

namespace tavrin {
namespace {

using platform::EventType;
using platform::NotificationObject;
using test::EventTapRig;
using test::gestureRecord;
using test::Lines;
using test::mouseRecord;
using test::RigSetup;
using test::threeFingers;
using P = TouchPhase;

// Everything except the seeds keeps the rig's defaults: a trusted process, version 14.2.0 and the
// whole tap. The rig applies the setup in its constructor, before the policy and recognizers
// exist, so a test that needs another front application or no trust must change the returned setup
// before building the rig.
RigSetup tapWith(std::vector<test::Seed> seeds) {
  RigSetup setup;
  setup.seeds = std::move(seeds);
  return setup;
}

// Goes through the notification center rather than calling handleInstruction, so the tap's
// subscription and the unpacking of the notification's object are exercised too.
void postInstruction(EventTapRig& rig, EventTapInstruction instruction) {
  rig.machine().notificationCenter().post("refreshEventTap", NotificationObject::of(instruction));
}

// A three-finger click through the stream: it arrives as a middle press, or as the left press.
std::string threeFingerPress(EventTapRig& rig, double t) {
  // The touches have to enter before the press, since they are what makes it a three-finger click.
  // No release follows, so the button is still held when the helper returns.
  rig.enter(gestureRecord(t, threeFingers(P::began)));
  rig.enter(mouseRecord(EventType::leftMouseDown, t + 0.05));
  // Only the last delivery counts. The touches are delivered as well, so a press dropped without a
  // replacement would answer with the gesture's own line, "29 b0 100,200 0x0", and not with
  // "nothing".
  const Lines delivered = rig.delivered();
  return delivered.empty() ? "nothing" : delivered.back();
}

// Without seeds no gesture is on, so the mask is 0 and startTap has nothing to listen for: it
// makes no tap at all, not even a disabled one.
TEST(MainEventTap, NoGestureMeansNoTapUntilTheConfigurationChanges) {
  EventTapRig rig;
  EXPECT_EQ(rig.tap->currentEventMask(), 0u);
  rig.tap->startTap();
  EXPECT_EQ(rig.tapOps(), Lines{});
  EXPECT_EQ(rig.machine().simEvents().liveTapCount(), 0);

  rig.engine.settings().trackpadThreeClick.setEnabled(true);
  rig.machine().notificationCenter().post("gestureConfigUpdated");
  // Each bit of the mask stands for the event type of that number: 0x2000005e has bits 1, 2, 3, 4
  // and 6, and bit 29 for gesture events.
  EXPECT_EQ(rig.tap->currentEventMask(), 0x2000005Eu);
  EXPECT_EQ(rig.tapOps(), (Lines{"create 0x2000005e", "enable"}));
  EXPECT_EQ(rig.machine().simEvents().liveTapCount(), 1);
  // Type 25 with button 2 and no trailing " s": the physical press itself was turned into a middle
  // press, none was synthesized.
  EXPECT_EQ(threeFingerPress(rig, 10), "25 b2 100,200 0x0");

  // Switching the last gesture off while that middle press is held releases it at once; the
  // buttons stay intercepted until the physical release has come and been swallowed, and then
  // the interception ends.
  rig.clearRecords();
  rig.engine.settings().trackpadThreeClick.setEnabled(false);
  rig.machine().notificationCenter().post("gestureConfigUpdated");
  EXPECT_EQ(rig.delivered(), Lines{"26 b2 100,200 0x0 s"});
  // A changed mask takes a new tap. 0x5e is 0x2000005e without bit 29, so gesture events no longer
  // pass through while the button events still do.
  EXPECT_EQ(rig.tapOps(), (Lines{"disable", "invalidate", "create 0x5e", "enable"}));
  rig.clearRecords();
  // This left release belongs to the press that was delivered as a middle press. The application
  // already got the synthesized middle release, so letting this one through would give it a
  // release without a press.
  rig.enter(mouseRecord(EventType::leftMouseUp, 10.2));
  EXPECT_EQ(rig.delivered(), Lines{});
  EXPECT_EQ(rig.tapOps(), (Lines{"disable", "invalidate"}));
  EXPECT_EQ(rig.machine().simEvents().liveTapCount(), 0);

  // With nothing held, switching the last gesture off ends the interception at once.
  rig.engine.settings().trackpadThreeClick.setEnabled(true);
  rig.machine().notificationCenter().post("gestureConfigUpdated");
  rig.clearRecords();
  rig.engine.settings().trackpadThreeClick.setEnabled(false);
  rig.machine().notificationCenter().post("gestureConfigUpdated");
  EXPECT_EQ(rig.tapOps(), (Lines{"disable", "invalidate"}));
  EXPECT_EQ(rig.machine().simEvents().liveTapCount(), 0);
}

// 0x42000001e has bits 1 to 4, 29 and 34. Compared with the three-finger click's 0x2000005e, bit
// 34 is added and bit 6 is gone, while the gesture bit 29 stays.
TEST(MainEventTap, TheForceClickKeepsTheGestureBitWithThePrivateFramework) {
  EventTapRig rig(tapWith({{"trackpadOneForce", true}, {"usePrivateFramework", true}}));
  rig.tap->startTap();
  EXPECT_EQ(rig.tapOps(), (Lines{"create 0x42000001e", "enable"}));
}

TEST(MainEventTap, InstructionsActOnTheTapAsItIs) {
  struct Case {
    const char* name;
    std::vector<EventTapInstruction> before;
    EventTapInstruction instruction;
    Lines ops;
    int liveTaps;
  };
  using I = EventTapInstruction;
  // The instructions in "before" run on a started tap and their operations are cleared away, so
  // "ops" holds what the last instruction alone causes. Starting over an enabled tap disables and
  // invalidates the old one before creating the next, so the two never overlap.
  const Case cases[] = {
      {"pause an enabled tap", {}, I::pause, {"disable"}, 0},
      {"pause a paused tap", {I::pause}, I::pause, {}, 0},
      {"resume a paused tap", {I::pause}, I::resume, {"enable"}, 1},
      {"resume an enabled tap", {}, I::resume, {}, 1},
      {"start over an enabled tap",
       {},
       I::start,
       {"disable", "invalidate", "create 0x2000005e", "enable"},
       1},
      {"start after a stop", {I::stop}, I::start, {"create 0x2000005e", "enable"}, 1},
      {"stop an enabled tap", {}, I::stop, {"disable", "invalidate"}, 0},
      {"resume a stopped tap: its source is gone", {I::stop}, I::resume, {"enable"}, 0},
  };
  for (const Case& c : cases) {
    EventTapRig rig(tapWith({{"trackpadThreeClick", true}}));
    rig.tap->startTap();
    for (const I before : c.before) postInstruction(rig, before);
    rig.clearRecords();
    postInstruction(rig, c.instruction);
    EXPECT_EQ(rig.tapOps(), c.ops) << c.name;
    EXPECT_EQ(rig.machine().simEvents().liveTapCount(), c.liveTaps) << c.name;
    // Exactly the live taps hand the press to the processor: never twice.
    EXPECT_EQ(threeFingerPress(rig, 10), c.liveTaps == 1 ? "25 b2 100,200 0x0" : "1 b0 100,200 0x0")
        << c.name;
    // The notes were cleared along with the records, so this counts the press alone. Two taps
    // handling the same press could still deliver one middle press, but they would leave two
    // notes.
    EXPECT_EQ(rig.notes.size(), c.liveTaps == 1 ? 1u : 0u) << c.name;
  }
}

// An enum other than EventTapInstruction, to give the notification an object of the wrong type.
enum class Unrelated { something };
constexpr const char* toString(Unrelated) {
  return "something";
}

TEST(MainEventTap, ARefreshWithoutAnInstructionChangesNothing) {
  EventTapRig rig(tapWith({{"trackpadThreeClick", true}}));
  rig.tap->startTap();
  rig.clearRecords();
  rig.machine().notificationCenter().post("refreshEventTap");
  rig.machine().notificationCenter().post("refreshEventTap",
                                          NotificationObject::of(Unrelated::something));
  // The same absence of an instruction, handed over directly without the notification center.
  rig.tap->handleInstruction(std::nullopt);
  EXPECT_EQ(rig.tapOps(), Lines{});
  EXPECT_EQ(rig.machine().simEvents().liveTapCount(), 1);
}

TEST(MainEventTap, ATapTheSystemSwitchesOffIsEnabledAgain) {
  for (const EventType notice :
       {EventType::tapDisabledByTimeout, EventType::tapDisabledByUserInput}) {
    EventTapRig rig(tapWith({{"trackpadThreeClick", true}}));
    rig.tap->startTap();
    rig.clearRecords();
    rig.machine().simEvents().disableTaps(notice);
    EXPECT_EQ(
        rig.syslog(),
        (Lines{"debug com-brackwell-Tavrin Received error from event tap, restarting",
               "debug com-brackwell-Tavrin Event tap exists but is not enabled. Enabling it"}));
    // There is no "invalidate" or "create" here: the existing tap is enabled again, not replaced.
    EXPECT_EQ(rig.tapOps(), (Lines{"disable", "enable"}));
    EXPECT_EQ(rig.machine().simEvents().liveTapCount(), 1);
    EXPECT_EQ(threeFingerPress(rig, 10), "25 b2 100,200 0x0");
  }
}

// Gestures being off for the front application must not cost the tap itself.
TEST(MainEventTap, ATapSwitchedOffWhileTheFrontApplicationIsExcludedComesBack) {
  RigSetup setup = tapWith(
      {{"trackpadThreeClick", true}, {"disabledApps", std::string(R"(["com.example.Excluded"])")}});
  setup.front = "com.example.Excluded";
  EventTapRig rig(setup);
  // Checks the premise. Were the application not excluded, the test would pass without covering
  // its case.
  ASSERT_TRUE(rig.toggle.disabledForApp());
  rig.tap->startTap();
  rig.machine().simEvents().disableTaps(EventType::tapDisabledByTimeout);
  EXPECT_EQ(rig.machine().simEvents().liveTapCount(), 1);
}

TEST(MainEventTap, EnsureTapEnabledSaysWhatItFound) {
  EventTapRig rig(tapWith({{"trackpadThreeClick", true}}));
  rig.tap->ensureTapEnabled();  // no tap yet: made
  EXPECT_EQ(rig.tapOps(), (Lines{"create 0x2000005e", "enable"}));
  rig.tap->ensureTapEnabled();
  postInstruction(rig, EventTapInstruction::pause);
  rig.tap->ensureTapEnabled();
  // Three calls leave two lines: the first call made the tap and logged neither message, the
  // second found it enabled, and the third found it paused.
  EXPECT_EQ(rig.syslog(),
            (Lines{"debug com-brackwell-Tavrin Event tap already enabled",
                   "debug com-brackwell-Tavrin Event tap exists but is not enabled. Enabling it"}));
  EXPECT_EQ(rig.machine().simEvents().liveTapCount(), 1);
}

TEST(MainEventTap, AnUnlistenableDeviceInputEndsTheApplicationWithTheVersionsWording) {
  struct Case {
    const char* osVersion;
    const char* message;
  };
  // 13.0.0 is the first version with the System Settings wording and 12.6.0 still has System
  // Preferences, so the two cases hold the boundary from both sides.
  const Case cases[] = {
      {"14.2.0",
       "Tavrin is unable to listen to input from your devices.\n\nMake sure Tavrin is added and "
       "enabled in System Settings → Privacy & Security → Accessibility.\n\nTavrin will now quit "
       "and launch System Settings."},
      {"13.0.0",
       "Tavrin is unable to listen to input from your devices.\n\nMake sure Tavrin is added and "
       "enabled in System Settings → Privacy & Security → Accessibility.\n\nTavrin will now quit "
       "and launch System Settings."},
      {"12.6.0",
       "Tavrin is unable to listen to input from your devices.\n\nMake sure Tavrin is added and "
       "enabled in System Preferences → Security & Privacy → Privacy → Accessibility.\n\nTavrin "
       "will now quit and launch System Preferences."},
  };
  for (const Case& c : cases) {
    RigSetup setup = tapWith({{"trackpadThreeClick", true}});
    setup.osVersion = c.osVersion;
    setup.trusted = false;
    EventTapRig rig(setup);
    // The simulated machine ends the process by throwing, which lets the test go on and inspect
    // what was recorded up to that point.
    EXPECT_THROW(rig.tap->startTap(), sim::Terminated) << c.osVersion;
    EXPECT_TRUE(rig.tap->terminating());
    const std::vector<sim::Json> alerts = rig.machine().recorder().valuesOf("alert");
    ASSERT_EQ(alerts.size(), 1u) << c.osVersion;
    EXPECT_EQ(alerts[0]["title"], "Unable to listen to device input");
    EXPECT_EQ(alerts[0]["message"], c.message) << c.osVersion;
    EXPECT_EQ(alerts[0]["buttons"], sim::Json::array({"OK"}));
    EXPECT_EQ(rig.machine().recorder().valuesOf("openURL"),
              std::vector<sim::Json>{std::string(SystemPrefsUtil::kAccessibilityPane)});
    EXPECT_EQ(rig.tapOps(), Lines{"fail 0x2000005e"});
    // The order of the effects: the alert, the settings pane, the end.
    Lines keys;
    // valuesOf picks out one kind of record, so only the full list shows the order between kinds.
    for (const auto& record : rig.machine().recorder().records()) keys.push_back(record.key);
    EXPECT_EQ(keys, (Lines{"tap", "alert", "openURL", "terminate"})) << c.osVersion;
  }
}

TEST(MainEventTap, AfterAFailedCreationNothingTriesAgain) {
  RigSetup setup = tapWith({{"trackpadThreeClick", true}});
  setup.trusted = false;
  EventTapRig rig(setup);
  EXPECT_THROW(rig.tap->startTap(), sim::Terminated);
  // Trusted now, so any attempt would make a live tap (the records end with the process).
  rig.machine().simAccessibility().setTrusted(true);
  // The four ways to a tap used in this file follow: the instruction, the configuration change,
  // startTap and ensureTapEnabled. Each has to hold back once the application is terminating, even
  // though creation would now succeed.
  postInstruction(rig, EventTapInstruction::start);
  rig.machine().notificationCenter().post("gestureConfigUpdated");
  rig.tap->startTap();
  rig.tap->ensureTapEnabled();
  EXPECT_EQ(rig.machine().simEvents().liveTapCount(), 0);
}

TEST(MainEventTap, AStartDuringTheStartUpDelayLeavesOneTap) {
  EventTapRig rig(tapWith({{"trackpadThreeClick", true}}));
  postInstruction(rig, EventTapInstruction::start);  // before the delayed start-up
  rig.tap->startTap();
  EXPECT_EQ(rig.machine().simEvents().liveTapCount(), 1);
  EXPECT_EQ(threeFingerPress(rig, 10), "25 b2 100,200 0x0");
  // A second tap in the stream would have handled the press again and left a second note.
  EXPECT_EQ(rig.notes, Lines{"middleClick down"});
}

TEST(MainEventTap, EveryReplacedTapIsReleasedSoManyRoundTripsLeaveOne) {
  // Each visit of the system settings stops the tap and each departure makes a new one; the old
  // ones leave the stream, so an event passes one tap however long the application runs.
  EventTapRig rig(tapWith({{"trackpadThreeClick", true}}));
  rig.tap->startTap();
  constexpr int kRoundTrips = 20000;
  for (int i = 0; i < kRoundTrips; ++i) {
    postInstruction(rig, EventTapInstruction::stop);
    postInstruction(rig, EventTapInstruction::start);
    // Each round trip records four tap operations, so clearing every 1000 trips keeps the recorder
    // from growing to 80000 of them.
    if (i % 1000 == 0) rig.clearRecords();
  }
  // The live count leaves out a disabled tap, as the pause cases show, so it could not reveal old
  // taps left behind. The total has to be 1 as well.
  EXPECT_EQ(rig.machine().simEvents().tapCount(), 1);
  EXPECT_EQ(rig.machine().simEvents().liveTapCount(), 1);
  rig.clearRecords();
  EXPECT_EQ(threeFingerPress(rig, 10), "25 b2 100,200 0x0");
}

TEST(MainEventTap, EventsForAnExcludedApplicationReachNoRecognizerAndPassUnchanged) {
  RigSetup setup = tapWith({{"trackpadThreeClick", true},
                            {"trackpadThreeTap", true},
                            {"disabledApps", std::string(R"(["com.example.Excluded"])")}});
  setup.front = "com.example.Excluded";
  EventTapRig rig(setup);
  ASSERT_TRUE(rig.toggle.disabledForApp());
  rig.tap->startTap();
  rig.enter(gestureRecord(10.0, threeFingers(P::began)));
  rig.enter(mouseRecord(EventType::leftMouseDown, 10.05));
  rig.enter(mouseRecord(EventType::leftMouseUp, 10.3));
  rig.enter(gestureRecord(10.32, threeFingers(P::ended)));
  EXPECT_EQ(rig.delivered(), (Lines{"29 b0 100,200 0x0", "1 b0 100,200 0x0", "2 b0 100,200 0x0",
                                    "29 b0 100,200 0x0"}));
  EXPECT_EQ(rig.notes, Lines{});
  // A click state equal to a fresh one shows that the recognizer did not even track the touches,
  // beyond merely leaving the events unchanged.
  EXPECT_EQ(rig.recognizer.clickState(), ClickState{});
}

TEST(MainEventTap, ADroppedEventIsNotDelivered) {
  // With mutateClickEvents at 2 the middle press ends in " s", as a synthesized event. Without
  // that seed, as in the tests above, the same gesture delivers the physical press rewritten.
  EventTapRig rig(tapWith({{"trackpadThreeClick", true}, {"mutateClickEvents", std::int64_t{2}}}));
  rig.tap->startTap();
  rig.enter(gestureRecord(10.0, threeFingers(P::began)));
  rig.enter(mouseRecord(EventType::leftMouseDown, 10.05));
  // The physical press is dropped and a middle press is made in its place.
  EXPECT_EQ(rig.delivered(), (Lines{"29 b0 100,200 0x0", "25 b2 100,200 0x0 s"}));
}

}  // namespace
}  // namespace tavrin
