/*
 * Covers the settings store of the simulated machine: what missing keys read as, how a value
 * stored as one kind is read as another, and what each write leaves in the recorder.
 */
#include "Platform/SettingsStore.h"

#include <gtest/gtest.h>

#include "Platform/sim/SimMachine.h"

namespace tavrin::platform {
namespace {

TEST(SettingsStore, MissingKeysReadAsEmptyValues) {
  sim::SimMachine machine;
  SettingsStore& store = machine.settingsStore();
  EXPECT_FALSE(store.boolForKey("absent"));
  EXPECT_EQ(store.integerForKey("absent"), 0);
  EXPECT_EQ(store.floatForKey("absent"), 0.0f);
  // Only the string read can tell a missing key from a stored one; the others give the same false
  // or 0 as a stored false or 0.
  EXPECT_EQ(store.stringForKey("absent"), std::nullopt);
}

TEST(SettingsStore, ConvertsStoredValuesOfAnotherKind) {
  struct Case {
    SettingsValue stored;
    bool asBool;
    std::int64_t asInteger;
    float asFloat;
    std::optional<std::string> asString;
  };
  // Numbers are true unless zero, and 2.75 loses its fraction as an integer. A string gives the
  // number it starts with, so "12abc" reads as 12 and "YES" as 0, though "YES" is true as a bool.
  // A stored 2.75 has no string form, while integers and bools do.
  const Case cases[] = {
      {SettingsValue{std::int64_t{2}}, true, 2, 2.0f, "2"},
      {SettingsValue{std::int64_t{0}}, false, 0, 0.0f, "0"},
      {SettingsValue{2.75}, true, 2, 2.75f, std::nullopt},
      {SettingsValue{true}, true, 1, 1.0f, "1"},
      {SettingsValue{std::string("12abc")}, true, 12, 12.0f, "12abc"},
      {SettingsValue{std::string("YES")}, true, 0, 0.0f, "YES"},
      {SettingsValue{std::string("no")}, false, 0, 0.0f, "no"},
      {SettingsValue{std::string("0.5")}, true, 0, 0.5f, "0.5"},
  };
  for (const Case& c : cases) {
    sim::SimMachine machine;
    // Places the value in the store with its original kind, so the reads below have to do the
    // converting.
    machine.simSettings().seed("k", c.stored);
    SettingsStore& store = machine.settingsStore();
    EXPECT_EQ(store.boolForKey("k"), c.asBool);
    EXPECT_EQ(store.integerForKey("k"), c.asInteger);
    EXPECT_EQ(store.floatForKey("k"), c.asFloat);
    EXPECT_EQ(store.stringForKey("k"), c.asString);
  }
}

TEST(SettingsStore, WritesPrintStoreRecordsAndNoneRemoves) {
  sim::SimMachine machine;
  SettingsStore& store = machine.settingsStore();
  store.setInteger("count", 3);
  store.setFloat("ratio", 0.5f);
  // Storing none removes the key, so it reads as 0 like one that was never set. The removal is
  // still recorded, with null as its value.
  store.setObject("count", std::nullopt);
  EXPECT_EQ(store.integerForKey("count"), 0);
  const auto records = machine.recorder().valuesOf("store");
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].dump(), R"({"key":"count","value":3})");
  EXPECT_EQ(records[1].dump(), R"({"key":"ratio","value":0.5})");
  EXPECT_EQ(records[2].dump(), R"({"key":"count","value":null})");
}

}  // namespace
}  // namespace tavrin::platform
