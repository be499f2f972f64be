/*
 * Checks how two system settings are read from other preference domains: a trackpad integer and
 * the mouse's button mode. Each case seeds a simulated store and asks a GlobalDefaults built on
 * it, so missing domains, missing keys and values of the wrong type are covered without touching
 * real preferences.
 */
#include "Tavrin/settings/GlobalDefaults.h"

#include <gtest/gtest.h>

#include "tests/settings/SettingsTestSupport.h"

namespace tavrin {
namespace {

using platform::SettingsDictionary;
using platform::SettingsValue;

constexpr const char* kDrag = "com.apple.trackpad.threeFingerDragGesture";

TEST(GlobalDefaults, TrackpadSettingIsTheIntegerValueOfTheKey) {
  struct Case {
    const char* name;
    std::optional<SettingsDictionary> domain;
    std::optional<std::int64_t> expected;
  };
  // An empty result means that no integer could be had, which differs from a stored 0. True counts
  // as 1 and 2.0 as 2, but 0.5 is refused rather than rounded, and the text "1" is not parsed.
  const Case cases[] = {
      {"no domain", std::nullopt, std::nullopt},
      {"no key", SettingsDictionary{{"other", SettingsValue(std::int64_t{1})}}, std::nullopt},
      {"integer", SettingsDictionary{{kDrag, SettingsValue(std::int64_t{1})}}, 1},
      {"zero", SettingsDictionary{{kDrag, SettingsValue(std::int64_t{0})}}, 0},
      {"boolean", SettingsDictionary{{kDrag, SettingsValue(true)}}, 1},
      {"integral float", SettingsDictionary{{kDrag, SettingsValue(2.0)}}, 2},
      {"fractional float", SettingsDictionary{{kDrag, SettingsValue(0.5)}}, std::nullopt},
      {"text", SettingsDictionary{{kDrag, SettingsValue(std::string("1"))}}, std::nullopt},
  };
  for (const Case& c : cases) {
    test::SimStore sim;
    // Skipping the seed leaves the domain absent, which is a different case from a domain without
    // the key.
    if (c.domain) sim.machine.simSettings().seedDomain("com.apple.trackpad", *c.domain);
    EXPECT_EQ(GlobalDefaults(sim.store).trackpadSetting(kDrag), c.expected) << c.name;
  }
}

TEST(GlobalDefaults, MouseIsOneButtonOnlyForTheOneButtonMode) {
  struct Case {
    const char* name;
    std::optional<SettingsDictionary> domain;
    bool expected;
  };
  // Only the exact text OneButton gives true; an absent, different or non-text value falls back to
  // false.
  const Case cases[] = {
      {"no domain", std::nullopt, false},
      {"no key", SettingsDictionary{}, false},
      {"one button",
       SettingsDictionary{{"MouseButtonMode", SettingsValue(std::string("OneButton"))}}, true},
      {"two buttons",
       SettingsDictionary{{"MouseButtonMode", SettingsValue(std::string("TwoButton"))}}, false},
      {"not a text", SettingsDictionary{{"MouseButtonMode", SettingsValue(std::int64_t{1})}},
       false},
  };
  for (const Case& c : cases) {
    test::SimStore sim;
    if (c.domain) sim.machine.simSettings().seedDomain("com.apple.AppleMultitouchMouse", *c.domain);
    EXPECT_EQ(GlobalDefaults(sim.store).mouseIsOneButton(), c.expected) << c.name;
  }
}

TEST(GlobalDefaults, EachCallReadsTheDomainAfresh) {
  test::SimStore sim;
  // The same object answers before and after the seeding below, so a value cached at construction
  // or at the first call would fail the second half.
  const GlobalDefaults defaults(sim.store);
  EXPECT_EQ(defaults.trackpadSetting(kDrag), std::nullopt);
  EXPECT_FALSE(defaults.mouseIsOneButton());
  sim.machine.simSettings().seedDomain("com.apple.trackpad",
                                       {{kDrag, SettingsValue(std::int64_t{1})}});
  sim.machine.simSettings().seedDomain(
      "com.apple.AppleMultitouchMouse",
      {{"MouseButtonMode", SettingsValue(std::string("OneButton"))}});
  EXPECT_EQ(defaults.trackpadSetting(kDrag), 1);
  EXPECT_TRUE(defaults.mouseIsOneButton());
}

}  // namespace
}  // namespace tavrin
