#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Tavrin/settings/BoolDefault.h"
#include "Tavrin/settings/FloatDefault.h"
#include "Tavrin/settings/IntDefault.h"
#include "Tavrin/settings/IntEnumDefault.h"
#include "Tavrin/settings/JSONDefault.h"
#include "Tavrin/settings/OptionalBoolDefault.h"
#include "Tavrin/settings/RestartOnWake.h"
#include "Tavrin/settings/StringDefault.h"
#include "tests/settings/SettingsTestSupport.h"

namespace tavrin {
namespace {

using platform::SettingsValue;
using test::integer;
using test::SimStore;
using test::text;
using Records = std::vector<std::string>;

TEST(BoolDefault, LoadsTheBooleanOfTheKeyAndStoresEveryWrite) {
  struct Case {
    std::optional<SettingsValue> stored;
    bool expected;
  };
  // Conversion follows the stored type: a non-zero integer such as 2 is true, and the text "NO" is
  // false.
  const Case cases[] = {
      {std::nullopt, false}, {SettingsValue(true), true}, {SettingsValue(false), false},
      {integer(2), true},    {text("NO"), false},
  };
  for (const Case& c : cases) {
    SimStore sim;
    if (c.stored) sim.seed("k", *c.stored);
    BoolDefault setting("k", sim.store);
    EXPECT_EQ(setting.enabled(), c.expected);
    EXPECT_TRUE(sim.storeRecords().empty()) << "loading writes nothing back";
  }

  SimStore sim;
  BoolDefault setting("k", sim.store);
  // The second, identical write is recorded too, so a caller that wants to avoid needless writes
  // has to compare first, as selectGesture in the catalogue does.
  setting.setEnabled(true);
  setting.setEnabled(true);
  EXPECT_TRUE(setting.enabled());
  EXPECT_EQ(sim.storeRecords(),
            (Records{R"({"key":"k","value":true})", R"({"key":"k","value":true})"}));
}

TEST(OptionalBoolDefault, OneIsTrueTwoIsFalseAnythingElseIsEmpty) {
  struct Case {
    std::optional<SettingsValue> stored;
    std::optional<bool> expected;
  };
  // The stored value is taken as an integer first. True becomes 1 and so reads as true, but false
  // becomes 0, which means empty and not false. The text "2" becomes 2 and reads as false.
  const Case cases[] = {
      {std::nullopt, std::nullopt}, {integer(1), true},
      {integer(2), false},          {integer(0), std::nullopt},
      {integer(5), std::nullopt},   {integer(-1), std::nullopt},
      {SettingsValue(true), true},  {SettingsValue(false), std::nullopt},
      {text("2"), false},
  };
  for (const Case& c : cases) {
    SimStore sim;
    if (c.stored) sim.seed("k", *c.stored);
    // Two settings on the same key differ only in what an empty value stands for, so enabled()
    // agrees between them while effective() may not.
    const OptionalBoolDefault emptyIsTrue("k", sim.store, true);
    const OptionalBoolDefault emptyIsFalse("k", sim.store, false);
    EXPECT_EQ(emptyIsTrue.enabled(), c.expected);
    EXPECT_EQ(emptyIsTrue.effective(), c.expected.value_or(true));
    EXPECT_EQ(emptyIsFalse.effective(), c.expected.value_or(false));
    EXPECT_TRUE(sim.storeRecords().empty());
  }
}

TEST(OptionalBoolDefault, StoresOneTwoOrZero) {
  SimStore sim;
  OptionalBoolDefault setting("k", sim.store, true);
  setting.setEnabled(false);
  EXPECT_EQ(setting.enabled(), false);
  EXPECT_FALSE(setting.effective());
  setting.setEnabled(true);
  // Emptying the setting stores 0 and leaves the key in place, unlike StringDefault, which removes
  // it.
  setting.setEnabled(std::nullopt);
  EXPECT_EQ(setting.enabled(), std::nullopt);
  EXPECT_EQ(sim.storeRecords(), (Records{R"({"key":"k","value":2})", R"({"key":"k","value":1})",
                                         R"({"key":"k","value":0})"}));
}

TEST(IntDefault, LoadsTheIntegerAndStoresEveryWrite) {
  SimStore sim;
  sim.seed("present", integer(0x800000));
  sim.seed("numericText", text("7"));
  // A missing key cannot be told from a stored 0.
  EXPECT_EQ(IntDefault("missing", sim.store).value(), 0);
  EXPECT_EQ(IntDefault("present", sim.store).value(), 0x800000);
  EXPECT_EQ(IntDefault("numericText", sim.store).value(), 7);

  IntDefault setting("present", sim.store);
  setting.setValue(3);
  EXPECT_EQ(setting.value(), 3);
  EXPECT_EQ(sim.storeRecords(), (Records{R"({"key":"present","value":3})"}));
}

TEST(FloatDefault, ZeroMissingOrNonFiniteTakeTheKeysDefault) {
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    std::optional<SettingsValue> stored;
    float zeroMeans;
    float expected;
  };
  // On loading, zero means "not set" and takes the key's own default, so a missing key and a
  // stored 0.0 both give 0.34. Negative numbers are kept. A value that is not finite as a float
  // takes the default too: 1e300 is a valid double but too large for a float, so it gives 0.98.
  const Case cases[] = {
      {"missing, replaced", std::nullopt, 0.34f, 0.34f},
      {"zero, replaced", SettingsValue(0.0), 0.34f, 0.34f},
      {"negative kept", SettingsValue(-0.5), 0.34f, -0.5f},
      {"positive kept", SettingsValue(0.7), 0.34f, 0.7f},
      {"integer stored", integer(5), 1.0f, 5.0f},
      {"missing, no replacement", std::nullopt, 0.0f, 0.0f},
      {"NaN", SettingsValue(std::nan("")), 0.34f, 0.34f},
      {"infinity", SettingsValue(static_cast<double>(inf)), 1.0f, 1.0f},
      {"minus infinity", SettingsValue(static_cast<double>(-inf)), 0.0f, 0.0f},
      {"beyond float range", SettingsValue(1e300), 0.98f, 0.98f},
      {"NaN as text", text("nan"), 0.02f, 0.02f},
  };
  for (const Case& c : cases) {
    SimStore sim;
    if (c.stored) sim.seed("k", *c.stored);
    EXPECT_EQ(FloatDefault("k", sim.store, c.zeroMeans).value(), c.expected) << c.name;
  }
}

TEST(FloatDefault, KeepsAWrittenZeroForTheRunAndRefusesNonFiniteValues) {
  SimStore sim;
  FloatDefault setting("restartOnWakeDelay", sim.store, 1.0f);
  setting.setValue(0.0f);
  EXPECT_EQ(setting.value(), 0.0f);
  setting.setValue(std::numeric_limits<float>::quiet_NaN());
  setting.setValue(std::numeric_limits<float>::infinity());
  EXPECT_EQ(setting.value(), 0.0f);
  setting.setValue(5.0f);
  EXPECT_EQ(sim.storeRecords(), (Records{R"({"key":"restartOnWakeDelay","value":-0.0})",
                                         R"({"key":"restartOnWakeDelay","value":5})"}));
}

// A zero the user chose reads back as zero at the next start; a stored 0.0 (what earlier versions
// wrote, and what a missing key reads) keeps meaning the key's default. A key whose default is
// 0.0 stores a plain zero.
TEST(FloatDefault, AChosenZeroReadsBackAsZero) {
  struct Case {
    const char* name;
    float zeroMeans;
    float written;
    float readBack;
  };
  for (const Case& c : {Case{"zero on a key with a default", 1.0f, 0.0f, 0.0f},
                        Case{"negative zero written", 1.0f, -0.0f, 0.0f},
                        Case{"zero on a key without one", 0.0f, 0.0f, 0.0f},
                        Case{"a plain value", 1.0f, 5.0f, 5.0f}}) {
    SimStore sim;
    FloatDefault("k", sim.store, c.zeroMeans).setValue(c.written);
    const float readBack = FloatDefault("k", sim.store, c.zeroMeans).value();
    EXPECT_EQ(readBack, c.readBack) << c.name;
    EXPECT_FALSE(std::signbit(readBack)) << c.name << ": the kept value is a plain number";
  }
  SimStore old;
  old.seed("k", SettingsValue(0.0));
  EXPECT_EQ(FloatDefault("k", old.store, 1.0f).value(), 1.0f);
}

TEST(StringDefault, LoadsTheTextAndRemovesTheKeyWhenEmptied) {
  SimStore sim;
  sim.seed("version", text("56"));
  sim.seed("blank", text(""));
  EXPECT_EQ(StringDefault("missing", sim.store).value(), std::nullopt);
  // A stored empty text reads the same as a missing key.
  EXPECT_EQ(StringDefault("blank", sim.store).value(), std::nullopt);

  StringDefault setting("version", sim.store);
  EXPECT_EQ(setting.value(), "56");
  setting.setValue("57");
  EXPECT_EQ(setting.value(), "57");
  EXPECT_EQ(sim.store.stringForKey("version"), "57");
  setting.setValue(std::nullopt);
  EXPECT_EQ(setting.value(), std::nullopt);
  // An empty text is treated like nullopt and removes the key. The removal is recorded again even
  // though the key is already gone.
  setting.setValue(std::string());
  EXPECT_EQ(setting.value(), std::nullopt);
  EXPECT_EQ(sim.store.stringForKey("version"), std::nullopt);
  EXPECT_EQ(sim.storeRecords(),
            (Records{R"({"key":"version","value":"57"})", R"({"key":"version","value":null})",
                     R"({"key":"version","value":null})"}));
}

TEST(IntEnumDefault, StoredRawValueGivesItsCaseAndAnythingOutsideGivesTheDefault) {
  for (const RestartOnWake method : allCases(RestartOnWake{})) {
    SimStore sim;
    sim.seed("helperRelaunch", integer(static_cast<int>(method)));
    EXPECT_EQ(IntEnumDefault("helperRelaunch", sim.store, RestartOnWake::helper).value(), method)
        << toString(method);
  }
  SimStore first;
  // Ties the number 1 to the first case, which the loop above cannot do because it takes its
  // numbers from the enum itself.
  first.seed("helperRelaunch", integer(1));
  EXPECT_EQ(IntEnumDefault("helperRelaunch", first.store, RestartOnWake::helper).value(),
            allCases(RestartOnWake{}).front());

  // Covers the gap below the first case, numbers beyond the last, one too large for a 32-bit int,
  // and text that is no number.
  const std::optional<SettingsValue> outside[] = {
      std::nullopt, integer(0), integer(9), integer(-3), integer(std::int64_t{1} << 40),
      text("abc")};
  for (const auto& stored : outside) {
    SimStore sim;
    if (stored) sim.seed("helperRelaunch", *stored);
    const IntEnumDefault setting("helperRelaunch", sim.store, RestartOnWake::helper);
    EXPECT_EQ(setting.value(), RestartOnWake::helper);
    // The unusable number stays in the store; falling back to the default does not repair it.
    EXPECT_TRUE(sim.storeRecords().empty());
  }
}

using IdList = std::vector<std::string>;

TEST(JSONDefault, DecodesAListOfStringsKeepingItsReadableEntriesAndAnythingElseAsEmpty) {
  struct Case {
    std::optional<std::string> stored;
    std::optional<IdList> expected;
  };
  const Case cases[] = {
      {R"(["a.b","c.d"])", IdList{"a.b", "c.d"}},
      {" [ \"a.b\" ] ", IdList{"a.b"}},
      {"[]", IdList{}},
      {std::nullopt, std::nullopt},
      {"not json", std::nullopt},
      {R"({"a":1})", std::nullopt},
      {"[1,2]", std::nullopt},
      {R"(["a.b",5,"c.d",null,["e.f"]])", IdList{"a.b", "c.d"}},
      {R"("a.b")", std::nullopt},
      {"null", std::nullopt},
      {R"(["a.b")", std::nullopt},
      {"[\"\xff\"]", std::nullopt},  // not UTF-8
  };
  const IdList fallback = {"x.y"};
  for (const Case& c : cases) {
    SimStore sim;
    if (c.stored) sim.seed("ids", text(*c.stored));
    const JSONDefault<IdList> setting("ids", sim.store, fallback);
    EXPECT_EQ(setting.typedValue(), c.expected) << c.stored.value_or("(missing)");
    EXPECT_EQ(setting.effective(), c.expected.value_or(fallback));
    EXPECT_EQ(setting.value(), c.stored);
  }
}

TEST(JSONDefault, WritesOnlyWhenTheEncodedTextChanges) {
  SimStore sim;
  sim.seed("same", text(R"(["a.b"])"));
  sim.seed("spaced", text(R"([ "a.b" ])"));
  JSONDefault<IdList> same("same", sim.store);
  JSONDefault<IdList> spaced("spaced", sim.store);
  JSONDefault<IdList> fresh("fresh", sim.store);

  // Encoding this list gives exactly the stored text, so nothing is written.
  same.setTypedValue(IdList{"a.b"});
  EXPECT_TRUE(sim.storeRecords().empty());

  // The list is equal to the stored one, but its encoding has no spaces, and the comparison is
  // between texts. The key is therefore rewritten once.
  spaced.setTypedValue(IdList{"a.b"});
  fresh.setTypedValue(IdList{"a.b", "c.d"});
  // Repeats the line before and adds no record: the six calls in this test leave four.
  fresh.setTypedValue(IdList{"a.b", "c.d"});
  fresh.setTypedValue(IdList{});
  fresh.setTypedValue(std::nullopt);
  EXPECT_EQ(fresh.typedValue(), std::nullopt);
  EXPECT_EQ(sim.storeRecords(),
            (Records{R"({"key":"spaced","value":"[\"a.b\"]"})",
                     R"({"key":"fresh","value":"[\"a.b\",\"c.d\"]"})",
                     R"({"key":"fresh","value":"[]"})", R"({"key":"fresh","value":null})"}));
}

TEST(JSONDefault, SettingTheTextDecodesItAndBadUtf8IsRepairedOnEncoding) {
  SimStore sim;
  JSONDefault<IdList> setting("ids", sim.store);
  setting.setValue(R"(["a.b"])");
  EXPECT_EQ(setting.typedValue(), IdList{"a.b"});
  // The decoded list follows each new text, so it must not keep the earlier "a.b" here.
  setting.setValue("garbage");
  EXPECT_EQ(setting.typedValue(), std::nullopt);

  // Encoding replaces the stray byte 0xFF with EF BF BD, the UTF-8 form of U+FFFD. Decoding is
  // stricter: the same byte in a stored text makes the whole value empty, as the cases above show.
  setting.setTypedValue(IdList{"bad\xff"});
  EXPECT_EQ(setting.value(), "[\"bad\xEF\xBF\xBD\"]");
  // A second object reads the repaired text from the store, which proves that what was written can
  // be decoded again.
  EXPECT_EQ(JSONDefault<IdList>("ids", sim.store).typedValue(), IdList{"bad\xEF\xBF\xBD"});
}

}  // namespace
}  // namespace tavrin
