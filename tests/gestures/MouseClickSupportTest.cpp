/*
 * Checks which finger counts and positions on a mouse arm the recognizer's click state, and how
 * the one-finger centre zone and the two-finger side range follow from the app's settings and the
 * system mouse settings. A rig seeds both sources before it constructs the support; tests then
 * feed touch frames and read the arming back from the recognizer, or change a setting and call for
 * a refresh. The centre zone is read through static calls and outlives a single support object, so
 * each rig resets it on construction and again on destruction.
 */
#include "Tavrin/gestures/MouseClickSupport.h"

#include <gtest/gtest.h>

#include <memory>

#include "tests/gestures/ClickTestSupport.h"

namespace tavrin::test {
namespace {

using platform::SettingsDictionary;

// A rig with the mouse support made after the system mouse settings are in place, on fresh
// process-wide zone values.
struct MouseRig {
  explicit MouseRig(std::vector<Seed> seeds = {},
                    std::optional<SettingsDictionary> systemMouse = std::nullopt)
      : rig(seeds) {
    MouseClickSupport::resetForTesting();
    // The system domain has to be in place before the support is made, because the tests read the
    // zone straight after construction without asking for a refresh.
    if (systemMouse) setSystemMouse(*systemMouse);
    // Observing starts before the support exists, so a notification posted during its construction
    // counts too. That is why a test that never calls refreshCenterZone still expects one refresh.
    rig.engine.machine.notificationCenter().addObserver(
        "refreshOneCenter", [this](const platform::Notification&) { ++refreshes; });
    mouse = std::make_unique<MouseClickSupport>(rig.recognizer);
  }
  ~MouseRig() { MouseClickSupport::resetForTesting(); }

  void setSystemMouse(SettingsDictionary contents) {
    rig.engine.machine.simSettings().seedDomain("com.apple.AppleMultitouchMouse",
                                                std::move(contents));
  }
  // Feeds one frame and returns the resulting state, not a change of state: a frame that leaves
  // the recognizer armed returns true again. Each call also checks that stopNextMouseDown and
  // gestureEngaged agree, whichever way the frame was judged.
  bool armedBy(const TouchEvent& event) {
    mouse->processTouchEvent(event);
    const ClickState state = rig.recognizer.clickState();
    EXPECT_EQ(state.stopNextMouseDown, state.gestureEngaged) << toString(state);
    return state.stopNextMouseDown;
  }

  // Declared before the support, so it is destroyed after it: the support works on this rig's
  // recognizer and must not outlive it.
  ClickRig rig;
  int refreshes = 0;
  std::unique_ptr<MouseClickSupport> mouse;
};

const Seed kOneCenter{"mouseOneCenter", true};
// In these tests 1 switches the wide zone on and 2 switches it explicitly off; with no value, the
// system button mode decides the zone.
const Seed kFirstStart{"wideOneCenterClick", std::int64_t{1}};

TEST(MouseClickSupport, DefaultsAfterTheFirstStartUseTheWideZone) {
  MouseRig m({kOneCenter, kFirstStart});
  EXPECT_FLOAT_EQ(MouseClickSupport::centerZoneMinX(), 0.34f);
  EXPECT_FLOAT_EQ(MouseClickSupport::centerZoneMaxX(), 0.66f);
  EXPECT_TRUE(m.armedBy(fingersAt({0.50f})));
  EXPECT_FALSE(m.armedBy(fingersAt({0.34f})));  // bounds exclusive
  EXPECT_FALSE(m.armedBy(fingersAt({0.66f})));
  EXPECT_EQ(m.refreshes, 1);
}

TEST(MouseClickSupport, TheZoneFollowsTheSystemButtonModeAndTheOverrides) {
  struct Case {
    const char* name;
    std::vector<Seed> seeds;
    std::optional<SettingsDictionary> system;
    float minX;
    float maxX;
  };
  // The rows show the precedence: x overrides first, then the wide switch, then the system mode.
  // TwoButton puts the upper bound at the division (0.6), while TwoButtonSwapped mirrors it into
  // the lower bound, 1 - 0.6 = 0.4, with 0.66 as the upper. A division that is out of range or not
  // stored as a float leaves the initial 0.34 to 0.55.
  const Case cases[] = {
      {"no system settings: initial zone", {}, std::nullopt, 0.34f, 0.55f},
      {"TwoButton 0.6",
       {},
       SettingsDictionary{{"MouseButtonMode", "TwoButton"}, {"MouseButtonDivision", 0.6}},
       0.34f,
       0.6f},
      {"TwoButton without a division",
       {},
       SettingsDictionary{{"MouseButtonMode", "TwoButton"}},
       0.34f,
       0.55f},
      {"TwoButton, division above 1",
       {},
       SettingsDictionary{{"MouseButtonMode", "TwoButton"}, {"MouseButtonDivision", 1.5}},
       0.34f,
       0.55f},
      {"TwoButton, negative division",
       {},
       SettingsDictionary{{"MouseButtonMode", "TwoButton"}, {"MouseButtonDivision", -0.2}},
       0.34f,
       0.55f},
      {"TwoButton, division stored as an integer: not a float",
       {},
       SettingsDictionary{{"MouseButtonMode", "TwoButton"},
                          {"MouseButtonDivision", std::int64_t{0}}},
       0.34f,
       0.55f},
      {"TwoButton, division as text",
       {},
       SettingsDictionary{{"MouseButtonMode", "TwoButton"}, {"MouseButtonDivision", "0.6"}},
       0.34f,
       0.55f},
      {"OneButton", {}, SettingsDictionary{{"MouseButtonMode", "OneButton"}}, 0.34f, 0.66f},
      {"TwoButtonSwapped 0.6",
       {},
       SettingsDictionary{{"MouseButtonMode", "TwoButtonSwapped"}, {"MouseButtonDivision", 0.6}},
       0.4f,
       0.66f},
      {"unknown mode: unchanged",
       {},
       SettingsDictionary{{"MouseButtonMode", "ThreeButton"}, {"MouseButtonDivision", 0.6}},
       0.34f,
       0.55f},
      {"wide on beats the system",
       {kFirstStart},
       SettingsDictionary{{"MouseButtonMode", "TwoButton"}, {"MouseButtonDivision", 0.6}},
       0.34f,
       0.66f},
      {"wide explicitly off",
       {{"wideOneCenterClick", std::int64_t{2}}},
       SettingsDictionary{{"MouseButtonMode", "TwoButton"}, {"MouseButtonDivision", 0.6}},
       0.34f,
       0.6f},
      {"x overrides beat everything",
       {kFirstStart, {"oneCenterClickMinX", 0.2}, {"oneCenterClickMaxX", 0.8}},
       SettingsDictionary{{"MouseButtonMode", "TwoButton"}, {"MouseButtonDivision", 0.6}},
       0.2f,
       0.8f},
  };
  for (const Case& c : cases) {
    // A new rig per row resets the process-wide zone, so a row that expects the initial values
    // cannot inherit the previous row's bounds.
    MouseRig m(c.seeds, c.system);
    EXPECT_FLOAT_EQ(MouseClickSupport::centerZoneMinX(), c.minX) << c.name;
    EXPECT_FLOAT_EQ(MouseClickSupport::centerZoneMaxX(), c.maxX) << c.name;
  }
}

TEST(MouseClickSupport, YBoundsApplyWhenSet) {
  struct Case {
    std::vector<Seed> seeds;
    float y;
    bool armed;
  };
  // Unlike the x bounds, the y bounds are inclusive: with a minimum of 0.2, a finger at exactly
  // 0.2 arms.
  const Case cases[] = {
      {{{"oneCenterClickMinY", 0.2}}, 0.1f, false},
      {{{"oneCenterClickMinY", 0.2}}, 0.2f, true},  // inclusive
      {{{"oneCenterClickMinY", 0.2}}, 0.9f, true},
      {{{"oneCenterClickMaxY", 0.8}}, 0.9f, false},
      {{{"oneCenterClickMaxY", 0.8}}, 0.8f, true},
      {{}, 0.0f, true},
  };
  for (const Case& c : cases) {
    std::vector<Seed> seeds = c.seeds;
    seeds.push_back(kOneCenter);
    MouseRig m(seeds);
    // x = 0.45 lies inside the initial 0.34 to 0.55 zone, so y alone decides the outcome.
    EXPECT_EQ(m.armedBy(fingersAt({0.45f}, c.y)), c.armed) << "y = " << c.y;
  }
}

TEST(MouseClickSupport, TwoFingersOnTheRightPart) {
  const Seed two{"mouseTwoClick", true};
  const Seed side{"mouseTwoClickSide", std::int64_t{1}};
  const SettingsDictionary swapped{{"MouseButtonMode", "TwoButtonSwapped"},
                                   {"MouseButtonDivision", 0.6}};
  struct Case {
    const char* name;
    std::vector<Seed> seeds;
    std::optional<SettingsDictionary> system;
    std::vector<float> xs;
    bool armed;
  };
  // With the side setting on, both fingers must lie in the range, ends included. By default that
  // is 0.34 to 1.0, so 0.20 and 0.80 fail because of the first finger. Swapped buttons turn it
  // into the left part up to 0.66, where 0.40 and 0.80 fail because of the second.
  const Case cases[] = {
      {"side on, 0.40 and 0.80", {two, side}, std::nullopt, {0.40f, 0.80f}, true},
      {"side on, 0.20 and 0.80", {two, side}, std::nullopt, {0.20f, 0.80f}, false},
      {"side on, bounds included", {two, side}, std::nullopt, {0.34f, 1.0f}, true},
      {"side not set, anywhere", {two}, std::nullopt, {0.20f, 0.80f}, true},
      {"side explicitly off",
       {two, {"mouseTwoClickSide", std::int64_t{2}}},
       std::nullopt,
       {0.05f, 0.10f},
       true},
      {"own bound 0.7",
       {two, side, {"mouseTwoSideBound", 0.7}},
       std::nullopt,
       {0.60f, 0.80f},
       false},
      {"bound above 1 reads as the default",
       {two, side, {"mouseTwoSideBound", 1.5}},
       std::nullopt,
       {0.40f, 0.80f},
       true},
      {"swapped: the left part", {two, side}, swapped, {0.20f, 0.60f}, true},
      {"swapped: the right part is out", {two, side}, swapped, {0.40f, 0.80f}, false},
      {"swapped, bound above 1: left part from the default",
       {two, side, {"mouseTwoSideBound", 1.5}},
       swapped,
       {0.0f, 0.6f},
       true},
      {"two-finger click off", {{"mouseThreeClick", true}}, std::nullopt, {0.40f, 0.80f}, false},
  };
  for (const Case& c : cases) {
    MouseRig m(c.seeds, c.system);
    EXPECT_EQ(m.armedBy(fingersAt(c.xs)), c.armed) << c.name;
  }
}

TEST(MouseClickSupport, FingerCountsArmOnlyTheirOwnGesture) {
  // One rig serves the whole sequence, so each refused frame also shows that it disarms what the
  // three-finger frame before it had armed.
  MouseRig m({{"mouseThreeClick", true}});
  EXPECT_FALSE(m.armedBy(fingersAt({0.4f, 0.6f})));
  EXPECT_TRUE(m.armedBy(fingers(3)));
  EXPECT_FALSE(m.armedBy(fingersAt({0.45f})));  // one-finger centre click is off
  EXPECT_TRUE(m.armedBy(fingers(3)));
  EXPECT_FALSE(m.armedBy(fingers(4)));
}

TEST(MouseClickSupport, TheSameTouchesArmAgainOnceTheRecognizerEndedTheirArming) {
  MouseRig m({{"mouseThreeClick", true}});
  const TouchEvent three = fingers(3);
  ASSERT_TRUE(m.armedBy(three));
  EXPECT_TRUE(m.armedBy(three));
  // Ended from elsewhere (the mouse's unregistration on the device queue): the next frame of the
  // same touches arms again, though it hands over what the last one did.
  m.rig.recognizer.endGesture(three.deviceId);
  ASSERT_FALSE(m.rig.recognizer.clickState().stopNextMouseDown);
  EXPECT_TRUE(m.armedBy(three));
  // Four fingers disarm, so the last three-finger frame arms after a real change of touches, not
  // after an outside end.
  EXPECT_FALSE(m.armedBy(fingers(4)));
  EXPECT_TRUE(m.armedBy(three));
}

TEST(MouseClickSupport, LiftingDisarmsButKeepsAPendingRelease) {
  MouseRig m({{"mouseThreeClick", true}});
  ASSERT_TRUE(m.armedBy(fingers(3)));
  EXPECT_EQ(m.rig.mouse(mouseRecord(platform::EventType::leftMouseDown, 1.0)), "25 b2 f0");
  m.mouse->processTouchEvent(lifted());
  const ClickState state = m.rig.recognizer.clickState();
  EXPECT_FALSE(state.stopNextMouseDown);
  EXPECT_FALSE(state.gestureEngaged);
  // The press already went out as a middle press (type 25, button 2), so its release must still be
  // changed to match; otherwise a left release would follow a middle press.
  EXPECT_TRUE(state.stopNextMouseUp);
  EXPECT_EQ(m.rig.mouse(mouseRecord(platform::EventType::leftMouseUp, 1.2)), "26 b2 f0");
}

TEST(MouseClickSupport, SwitchingBackFromSwappedButtonsGivesTheRightPartBack) {
  MouseRig m({{"mouseTwoClick", true}, {"mouseTwoClickSide", std::int64_t{1}}},
             SettingsDictionary{{"MouseButtonMode", "TwoButtonSwapped"}});
  EXPECT_FLOAT_EQ(m.mouse->twoFingerSideRange().upper, 0.66f);
  m.setSystemMouse({{"MouseButtonMode", "TwoButton"}});
  m.mouse->refreshCenterZone();
  // Both ends must be set again on the way back: if the upper end stayed at 0.66, the finger at
  // 0.80 below would fall outside.
  EXPECT_FLOAT_EQ(m.mouse->twoFingerSideRange().lower, 0.34f);
  EXPECT_FLOAT_EQ(m.mouse->twoFingerSideRange().upper, 1.0f);
  EXPECT_TRUE(m.armedBy(fingersAt({0.40f, 0.80f})));
  // One refresh from construction and one from the explicit call.
  EXPECT_EQ(m.refreshes, 2);
}

// A refresh starts from the default zone, not from the current one: what made the zone wider
// before (the system's division, the wide switch) no longer holds it open.
TEST(MouseClickSupport, ARefreshRecomputesTheZoneFromItsDefaults) {
  MouseRig m({},
             SettingsDictionary{{"MouseButtonMode", "TwoButton"}, {"MouseButtonDivision", 0.6}});
  EXPECT_FLOAT_EQ(MouseClickSupport::centerZoneMaxX(), 0.6f);
  m.rig.engine.machine.simSettings().seedDomain("com.apple.AppleMultitouchMouse", {});
  m.mouse->refreshCenterZone();
  EXPECT_FLOAT_EQ(MouseClickSupport::centerZoneMaxX(), 0.55f);
}

TEST(MouseClickSupport, UntickingTheWideZoneNarrowsItAtOnce) {
  MouseRig wide({kOneCenter, kFirstStart});
  EXPECT_FLOAT_EQ(MouseClickSupport::centerZoneMaxX(), 0.66f);
  wide.rig.recognizer.settings().wideOneCenterClick.setEnabled(false);
  wide.mouse->refreshCenterZone();
  EXPECT_FLOAT_EQ(MouseClickSupport::centerZoneMaxX(), 0.55f);
  // 0.60 is inside the wide zone, which ends at 0.66, but outside the initial one, which ends at
  // 0.55, so this fails to arm only if the narrowing reached the touch check.
  EXPECT_FALSE(wide.armedBy(fingersAt({0.60f})));
}

}  // namespace
}  // namespace tavrin::test
