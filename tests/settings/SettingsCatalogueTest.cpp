/*
 * Checks the catalogue that gathers the program's settings: the defaults it gives on an empty
 * store, the key behind each setting, and the choice of one gesture from a list. A
 * ScopedSettingsCatalogue supplies a simulated store and a catalogue of its own. The catalogue
 * reads the store when it is created and keeps its values from then on, so a test has to seed
 * before its first call to catalogue(). Later changes go through the settings themselves, and the
 * store records show which keys were written and in what order.
 */
#include "Tavrin/settings/SettingsCatalogue.h"

#include <gtest/gtest.h>

#include <functional>

#include "tests/settings/SettingsTestSupport.h"

namespace tavrin {
namespace {

using platform::SettingsValue;
using test::integer;
using test::ScopedSettingsCatalogue;
using test::text;
using Records = std::vector<std::string>;

TEST(SettingsCatalogue, AFreshStoreGivesTheEffectiveDefaultsAndWritesNothing) {
  ScopedSettingsCatalogue scope;
  const SettingsCatalogue& s = scope.catalogue();

  for (const Gesture g : allCases(Gesture{})) EXPECT_FALSE(s.gesture(g).enabled()) << toString(g);
  EXPECT_TRUE(s.enabledGestures().empty());

  struct Optional {
    const OptionalBoolDefault& setting;
    bool effective;
  };
  // The second column is what each setting falls back to while its key is missing. A wrong
  // fallback would silently switch a feature on or off for a new user, while enabled() would still
  // be empty.
  const Optional optionals[] = {
      {s.mutateClickEvents, true},    {s.rightClickBlock, true},
      {s.autoRestartOnWake, true},    {s.rejectRestingTouch, true},
      {s.panOrbitFusion360, true},    {s.strictModifierMiddle, false},
      {s.rawPrivateFramework, false}, {s.wideOneCenterClick, false},
      {s.mouseTwoClickSide, false},   {s.autoRestartOnSessionActive, false},
      {s.whitelist, false},
  };
  for (const Optional& o : optionals) {
    EXPECT_EQ(o.setting.enabled(), std::nullopt) << o.setting.key();
    EXPECT_EQ(o.setting.effective(), o.effective) << o.setting.key();
  }

  // Holds pointers because an initializer list cannot hold references, and copies would not be the
  // catalogue's own settings.
  for (const BoolDefault* b :
       {&s.noClickSync, &s.cadTrackpadPan, &s.generateTrackpadDragEvents, &s.mutateMouseDragEvents,
        &s.usePrivateFramework, &s.disableThumbRejection, &s.disablePalmRejection, &s.launchOnLogin,
        &s.hideMenuBarIcon, &s.launchViewerOnStart, &s.relaunchOpensMenu,
        &s.automaticUpdateChecks}) {
    EXPECT_FALSE(b->enabled()) << b->key();
  }

  struct Float {
    const FloatDefault& setting;
    float value;
  };
  // The first five have a non-zero replacement, so a zero found in the store also loads as the
  // number shown; for the others zero is the real default.
  const Float floats[] = {
      {s.mouseTwoSideBound, 0.34f}, {s.mouseLeftInset, 0.02f},    {s.mouseRightInset, 0.98f},
      {s.mouseTopInset, 0.98f},     {s.restartOnWakeDelay, 1.0f}, {s.filterLightTouches, 0.0f},
      {s.filterLargeTouches, 0.0f}, {s.oneCenterClickMinX, 0.0f}, {s.oneCenterClickMaxX, 0.0f},
      {s.oneCenterClickMinY, 0.0f}, {s.oneCenterClickMaxY, 0.0f},
  };
  for (const Float& f : floats) EXPECT_EQ(f.setting.value(), f.value) << f.setting.key();

  EXPECT_EQ(s.modifierMiddle.value(), 0);
  EXPECT_EQ(s.touchListenerDelay.value(), 0);
  EXPECT_EQ(s.restartOnDisplayChange.value(), 0);
  EXPECT_EQ(s.helperRelaunch.value(), RestartOnWake::helper);
  EXPECT_EQ(s.lastVersion.value(), std::nullopt);
  // Nothing is stored, so the typed value is empty and only effective() supplies the built-in
  // list.
  EXPECT_EQ(s.altMouseDragIds.typedValue(), std::nullopt);
  EXPECT_EQ(s.altMouseDragIds.effective(),
            (BundleIdList{"com.unity3d.UnityEditor5.x", "com.epicgames.UE4Editor",
                          "com.epicgames.UE4EditorServices", "ca.derivative.TouchDesigner"}));
  EXPECT_TRUE(s.disabledApps.effective().empty());
  EXPECT_TRUE(s.enabledApps.effective().empty());
  // The key is not the member's name here, so it is checked on its own.
  EXPECT_EQ(s.automaticUpdateChecks.key(), "SUEnableAutomaticChecks");

  // Must come last, so that it also covers the reads above: neither creating the catalogue nor
  // asking it for values may store anything.
  EXPECT_TRUE(scope.sim().storeRecords().empty());
}

// Each key is read from its own name, with the kind's conversions.
TEST(SettingsCatalogue, ReadsEveryKeyAtCreation) {
  // Each check is a generic lambda held in a std::function, which lets one table test settings of
  // different types. It receives the catalogue as const and so can only read.
  struct Case {
    const char* key;
    SettingsValue stored;
    std::function<bool(const SettingsCatalogue&)> check;
  };
  // Most stored values differ from what a missing key would give, so a setting tied to the wrong
  // key fails its row. Some keys come again with a value that must be refused: an altMouseDragIds
  // that is no list brings back the four built-in identifiers, while "[]" really empties it;
  // mouseTwoSideBound 0.0 becomes 0.34 but -0.5 stays; restartOnWakeDelay 0.0 becomes 1.0;
  // helperRelaunch 9 becomes helper.
  const Case cases[] = {
      {"mutateClickEvents", integer(2), [](auto& s) { return !s.mutateClickEvents.effective(); }},
      {"mutateClickEvents", integer(5),
       [](auto& s) { return !s.mutateClickEvents.enabled() && s.mutateClickEvents.effective(); }},
      {"noClickSync", SettingsValue(true), [](auto& s) { return s.noClickSync.enabled(); }},
      {"rightClickBlock", integer(2), [](auto& s) { return !s.rightClickBlock.effective(); }},
      {"modifierMiddle", integer(0x800000),
       [](auto& s) { return s.modifierMiddle.value() == 0x800000; }},
      {"strictModifierMiddle", integer(1),
       [](auto& s) { return s.strictModifierMiddle.effective(); }},
      {"cadTrackpadPan", SettingsValue(true), [](auto& s) { return s.cadTrackpadPan.enabled(); }},
      {"generateTrackpadDragEvents", SettingsValue(true),
       [](auto& s) { return s.generateTrackpadDragEvents.enabled(); }},
      {"mutateMouseDragEvents", SettingsValue(true),
       [](auto& s) { return s.mutateMouseDragEvents.enabled(); }},
      {"panOrbitFusion360", integer(2), [](auto& s) { return !s.panOrbitFusion360.effective(); }},
      {"altMouseDragIds", text("[]"),
       [](auto& s) { return s.altMouseDragIds.effective().empty(); }},
      {"altMouseDragIds", text("{\"not\":\"a list\"}"),
       [](auto& s) { return s.altMouseDragIds.effective().size() == 4; }},
      {"altMouseDragIds", text(R"(["com.example.Editor"])"),
       [](auto& s) { return s.altMouseDragIds.effective() == BundleIdList{"com.example.Editor"}; }},
      {"usePrivateFramework", SettingsValue(true),
       [](auto& s) { return s.usePrivateFramework.enabled(); }},
      {"rawPrivateFramework", integer(1),
       [](auto& s) { return s.rawPrivateFramework.effective(); }},
      {"rejectRestingTouch", integer(2), [](auto& s) { return !s.rejectRestingTouch.effective(); }},
      {"disableThumbRejection", SettingsValue(true),
       [](auto& s) { return s.disableThumbRejection.enabled(); }},
      {"disablePalmRejection", SettingsValue(true),
       [](auto& s) { return s.disablePalmRejection.enabled(); }},
      {"filterLightTouches", SettingsValue(0.05),
       [](auto& s) { return s.filterLightTouches.value() == 0.05f; }},
      {"filterLargeTouches", SettingsValue(2.5),
       [](auto& s) { return s.filterLargeTouches.value() == 2.5f; }},
      {"touchListenerDelay", integer(4), [](auto& s) { return s.touchListenerDelay.value() == 4; }},
      {"wideOneCenterClick", integer(1), [](auto& s) { return s.wideOneCenterClick.effective(); }},
      {"oneCenterClickMinX", SettingsValue(0.3),
       [](auto& s) { return s.oneCenterClickMinX.value() == 0.3f; }},
      {"oneCenterClickMaxX", SettingsValue(0.7),
       [](auto& s) { return s.oneCenterClickMaxX.value() == 0.7f; }},
      {"oneCenterClickMinY", SettingsValue(0.1),
       [](auto& s) { return s.oneCenterClickMinY.value() == 0.1f; }},
      {"oneCenterClickMaxY", SettingsValue(0.9),
       [](auto& s) { return s.oneCenterClickMaxY.value() == 0.9f; }},
      {"mouseTwoClickSide", integer(1), [](auto& s) { return s.mouseTwoClickSide.effective(); }},
      {"mouseTwoSideBound", SettingsValue(0.0),
       [](auto& s) { return s.mouseTwoSideBound.value() == 0.34f; }},
      {"mouseTwoSideBound", SettingsValue(-0.5),
       [](auto& s) { return s.mouseTwoSideBound.value() == -0.5f; }},
      {"mouseLeftInset", SettingsValue(0.05),
       [](auto& s) { return s.mouseLeftInset.value() == 0.05f; }},
      {"mouseRightInset", SettingsValue(0.9),
       [](auto& s) { return s.mouseRightInset.value() == 0.9f; }},
      {"mouseTopInset", SettingsValue(0.9),
       [](auto& s) { return s.mouseTopInset.value() == 0.9f; }},
      {"lastVersion", text("56"), [](auto& s) { return s.lastVersion.value() == "56"; }},
      {"launchOnLogin", SettingsValue(true), [](auto& s) { return s.launchOnLogin.enabled(); }},
      {"hideMenuBarIcon", SettingsValue(true), [](auto& s) { return s.hideMenuBarIcon.enabled(); }},
      {"launchViewerOnStart", SettingsValue(true),
       [](auto& s) { return s.launchViewerOnStart.enabled(); }},
      {"relaunchOpensMenu", SettingsValue(true),
       [](auto& s) { return s.relaunchOpensMenu.enabled(); }},
      {"autoRestartOnWake", integer(2), [](auto& s) { return !s.autoRestartOnWake.effective(); }},
      {"restartOnWakeDelay", SettingsValue(0.0),
       [](auto& s) { return s.restartOnWakeDelay.value() == 1.0f; }},
      {"restartOnWakeDelay", SettingsValue(5.0),
       [](auto& s) { return s.restartOnWakeDelay.value() == 5.0f; }},
      {"autoRestartOnSessionActive", integer(1),
       [](auto& s) { return s.autoRestartOnSessionActive.effective(); }},
      {"restartOnDisplayChange", integer(3),
       [](auto& s) { return s.restartOnDisplayChange.value() == 3; }},
      {"helperRelaunch", integer(1),
       [](auto& s) { return s.helperRelaunch.value() == RestartOnWake::process; }},
      {"helperRelaunch", integer(9),
       [](auto& s) { return s.helperRelaunch.value() == RestartOnWake::helper; }},
      {"whitelist", integer(1), [](auto& s) { return s.whitelist.effective(); }},
      {"disabledApps", text(R"(["com.example.Game"])"),
       [](auto& s) { return s.disabledApps.effective() == BundleIdList{"com.example.Game"}; }},
      {"enabledApps", text(R"(["com.example.Cad"])"),
       [](auto& s) { return s.enabledApps.effective() == BundleIdList{"com.example.Cad"}; }},
      {"SUEnableAutomaticChecks", SettingsValue(true),
       [](auto& s) { return s.automaticUpdateChecks.enabled(); }},
  };
  for (const Case& c : cases) {
    // A new scope for each row keeps one row's seed from reaching the next.
    ScopedSettingsCatalogue scope;
    // Has to come before catalogue() in the next line, since that call makes the catalogue read
    // its keys.
    scope.sim().seed(c.key, c.stored);
    EXPECT_TRUE(c.check(scope.catalogue())) << c.key;
  }
  for (const Gesture g : allCases(Gesture{})) {
    ScopedSettingsCatalogue scope;
    scope.sim().seed(toString(g), SettingsValue(true));
    EXPECT_EQ(scope.catalogue().gesture(g).key(), toString(g));
    EXPECT_TRUE(scope.catalogue().gesture(g).enabled()) << toString(g);
    // Comparing with a set of one gesture also catches two gestures that share a key, which the
    // check of enabled() alone would let through.
    GestureSet only;
    only.insert(g);
    EXPECT_EQ(scope.catalogue().enabledGestures(), only);
  }
}

TEST(SettingsCatalogue, KeepsValuesForTheRunAndStartsAfreshAfterReset) {
  ScopedSettingsCatalogue scope;
  SettingsCatalogue& first = scope.catalogue();
  // Code that reaches the settings through shared() gets the very object the scope hands out, so a
  // test can prepare settings for it.
  EXPECT_EQ(&SettingsCatalogue::shared(), &first);
  // Seeded after the catalogue was created, so the loaded 0 must stay.
  scope.sim().seed("modifierMiddle", integer(8));
  EXPECT_EQ(first.modifierMiddle.value(), 0) << "another program's change waits for the next run";

  ScopedSettingsCatalogue next;
  // The same seed now comes before the new scope's first catalogue() call and is picked up.
  next.sim().seed("modifierMiddle", integer(8));
  EXPECT_EQ(next.catalogue().modifierMiddle.value(), 8);
}

TEST(SettingsCatalogue, EnabledGesturesFollowTheSettings) {
  ScopedSettingsCatalogue scope;
  scope.sim().seed("trackpadFourTap", SettingsValue(true));
  scope.sim().seed("mouseOneCenter", SettingsValue(true));
  SettingsCatalogue& s = scope.catalogue();
  // Two bits are set, 0x80 for the four-finger tap and 0x20 for the mouse centre click, together
  // 0xA0.
  EXPECT_EQ(s.enabledGestures().bits(), 0x80 | 0x20);
  s.trackpadOneForce.setEnabled(true);
  s.trackpadFourTap.setEnabled(false);
  // The set is worked out from the current settings at each call: one bit went on and one off,
  // giving 0x24.
  EXPECT_EQ(s.enabledGestures().bits(), 0x04 | 0x20);
}

// Gives the selectGesture tests a catalogue on an empty store, where all gestures start switched
// off.
class SelectGesture : public ::testing::Test {
 protected:
  // Must be declared before s: members are initialised in order of declaration, and s is bound
  // through scope.
  ScopedSettingsCatalogue scope;
  SettingsCatalogue& s = scope.catalogue();

  // Lists the gestures in allCases order, not in the order they were switched on, so expected
  // lists have to be written in that order.
  std::vector<Gesture> enabled() const {
    std::vector<Gesture> on;
    for (const Gesture g : allCases(Gesture{})) {
      if (s.gesture(g).enabled()) on.push_back(g);
    }
    return on;
  }
};

TEST_F(SelectGesture, WritesOnlyChangedSettingsAndLeavesTheOtherListAlone) {
  s.trackpadThreeClick.setEnabled(true);
  s.mouseTwoClick.setEnabled(true);
  // Drops the records of the set-up writes but not the stored values, so the next comparison sees
  // only what selectGesture writes.
  scope.sim().machine.recorder().clear();

  s.selectGesture(Gesture::trackpadThreeTap, kTrackpadGestures, false);
  // The two trackpad gestures that were already off get no record. BoolDefault would store them
  // again if set, so selectGesture has to compare before it writes.
  EXPECT_EQ(scope.sim().storeRecords(), (Records{R"({"key":"trackpadThreeClick","value":false})",
                                                 R"({"key":"trackpadThreeTap","value":true})"}));
  EXPECT_EQ(enabled(), (std::vector<Gesture>{Gesture::trackpadThreeTap, Gesture::mouseTwoClick}));

  scope.sim().machine.recorder().clear();
  s.selectGesture(Gesture::trackpadThreeTap, kTrackpadGestures, false);
  EXPECT_TRUE(scope.sim().storeRecords().empty()) << "choosing again changes nothing";

  s.selectGesture(Gesture::mouseOneCenter, kMouseGestures, false);
  // Writes follow the order of the list and do not switch off first: mouseOneCenter goes on before
  // mouseTwoClick goes off, so both are on for a moment.
  EXPECT_EQ(scope.sim().storeRecords(), (Records{R"({"key":"mouseOneCenter","value":true})",
                                                 R"({"key":"mouseTwoClick","value":false})"}));
  EXPECT_EQ(enabled(), (std::vector<Gesture>{Gesture::trackpadThreeTap, Gesture::mouseOneCenter}));
}

TEST_F(SelectGesture, NoGestureOrOneOfTheOtherListSwitchesTheWholeListOff) {
  s.selectGesture(Gesture::trackpadOneForce, kTrackpadGestures, false);
  s.selectGesture(Gesture::mouseThreeTap, kMouseGestures, false);
  scope.sim().machine.recorder().clear();

  s.selectGesture(std::nullopt, kMouseGestures, false);
  // The gesture asked for is not in the list given, so no entry matches and trackpadOneForce goes
  // off. mouseThreeClick itself is not switched on.
  s.selectGesture(Gesture::mouseThreeClick, kTrackpadGestures, false);
  EXPECT_EQ(scope.sim().storeRecords(), (Records{R"({"key":"mouseThreeTap","value":false})",
                                                 R"({"key":"trackpadOneForce","value":false})"}));
  EXPECT_TRUE(enabled().empty());
}

TEST_F(SelectGesture, NotifiesFromTheMainQueueLaterOnlyWhenAsked) {
  std::vector<bool> seenOnMain;
  // Installed before either selection, so an unwanted notification from the first one would be
  // seen.
  scope.sim().machine.notificationCenter().addObserver(
      "gestureConfigUpdated", [&](const platform::Notification& n) {
        EXPECT_FALSE(n.object.has_value());
        seenOnMain.push_back(scope.sim().machine.dispatch().isMainThread());
      });

  s.selectGesture(Gesture::mouseTwoClick, kMouseGestures, false);
  // Runs the main queue before checking, since a notification posted by mistake would otherwise
  // still be waiting there unseen.
  scope.sim().machine.runFor(0);
  EXPECT_TRUE(seenOnMain.empty());

  s.selectGesture(Gesture::trackpadThreeClick, kTrackpadGestures, true);
  EXPECT_TRUE(seenOnMain.empty()) << "not before the main queue runs";
  EXPECT_TRUE(s.trackpadThreeClick.enabled()) << "the settings change at once";
  scope.sim().machine.runFor(0);
  // One entry means one notification for the call, and its true value means that it was delivered
  // on the main thread.
  EXPECT_EQ(seenOnMain, std::vector<bool>{true});
}

}  // namespace
}  // namespace tavrin
