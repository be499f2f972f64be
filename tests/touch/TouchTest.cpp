/*
 * Checks the touch value types by what callers can observe: which fields of a Touch count for
 * equality and hashing, how TouchSet and TouchTimestampMap treat duplicates and order, the text of
 * string ids, and the digits of the phase digest. The Touch and TouchSet tests start from the one
 * touch baseTouch() builds and change a field at a time, so a failure points at that field. The
 * digest and string id tests run tables of input and expected result instead. Tests share no
 * state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <unordered_set>

#include "Tavrin/touch/Touch.h"
#include "Tavrin/touch/TouchPhase.h"
#include "Tavrin/touch/TouchSet.h"
#include "Tavrin/touch/TouchTimestampMap.h"

namespace tavrin {
namespace {

// Returns a fresh value on each call, so a test may change its copy while comparing it with
// another call's result. The string id is built from id 7 and begin time 1.5, hence the "7:1.5"
// expected below.
Touch baseTouch() {
  return Touch{.pos = {0.25f, 0.5f},
               .absPos = TouchPoint{10, 20},
               .velocity = TouchPoint{0.1f, 0.2f},
               .phase = TouchPhase::moved,
               .rawPhase = TouchPhase::moved,
               .deviceWidth = 100,
               .deviceHeight = 80,
               .id = 7,
               .stringId = makeTouchStringId(7, 1.5),
               .touchOrigin = TouchOrigin::mtEvent};
}

struct Variation {
  const char* name;
  // A plain function pointer is enough because the lambdas in the tables capture nothing; one that
  // captured would not convert.
  void (*change)(Touch&);
};

TEST(Touch, FieldsOutsideTheEqualitySubsetDoNotSeparateTouches) {
  const Variation variations[] = {
      {"velocity",
       [](Touch& t) {
         t.velocity = TouchPoint{5, 5};
       }},
      {"velocity absent", [](Touch& t) { t.velocity.reset(); }},
      {"absPos",
       [](Touch& t) {
         t.absPos = TouchPoint{1, 1};
       }},
      {"rawPhase", [](Touch& t) { t.rawPhase = TouchPhase::began; }},
      {"stringId", [](Touch& t) { t.stringId = makeTouchStringId(7, 9.0); }},
  };
  for (const Variation& v : variations) {
    SCOPED_TRACE(v.name);
    Touch other = baseTouch();
    v.change(other);
    EXPECT_EQ(baseTouch(), other);
    // Equal touches must hash alike, or the unordered_set below could keep both.
    EXPECT_EQ(std::hash<Touch>{}(baseTouch()), std::hash<Touch>{}(other));
    TouchSet set{baseTouch(), other};
    EXPECT_EQ(set.size(), 1u);
    // The first touch stays in the set.
    EXPECT_EQ(set.begin()->stringId.view(), "7:1.5");
    TouchSet made;
    EXPECT_TRUE(made.insertMade([] { return baseTouch(); }));
    // False means an equal touch was already there. The stringId check below shows that the made
    // touch was dropped and did not replace the first, which matters for the variation that
    // changes stringId.
    EXPECT_FALSE(made.insertMade([&] { return other; }));
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made.begin()->stringId.view(), "7:1.5");
    std::unordered_set<Touch> hashed{baseTouch(), other};
    EXPECT_EQ(hashed.size(), 1u);
  }
}

TEST(Touch, FieldsOfTheEqualitySubsetSeparateTouchesWithOneHash) {
  const Variation variations[] = {
      {"phase", [](Touch& t) { t.phase = TouchPhase::stationary; }},
      {"pos.x", [](Touch& t) { t.pos.x = 0.26f; }},
      {"pos.y", [](Touch& t) { t.pos.y = 0.51f; }},
      {"deviceWidth", [](Touch& t) { t.deviceWidth = 101; }},
      {"deviceHeight", [](Touch& t) { t.deviceHeight = 81; }},
      {"touchOrigin", [](Touch& t) { t.touchOrigin = TouchOrigin::nsEvent; }},
  };
  for (const Variation& v : variations) {
    SCOPED_TRACE(v.name);
    Touch other = baseTouch();
    v.change(other);
    EXPECT_NE(baseTouch(), other);
    // With equal hashes both touches land in one bucket, so the sets below reach size 2 only
    // through operator==.
    EXPECT_EQ(std::hash<Touch>{}(baseTouch()), std::hash<Touch>{}(other));  // id alone
    EXPECT_EQ(TouchSet({baseTouch(), other}).size(), 2u);
    EXPECT_EQ(std::unordered_set<Touch>({baseTouch(), other}).size(), 2u);
  }
  Touch otherId = baseTouch();
  otherId.id = 8;
  EXPECT_NE(baseTouch(), otherId);
}

// Forty distinct ids force the set out of its inline storage, and each id is offered three times:
// the first insert succeeds, the next two are refused. The refusals show that lookup still finds a
// touch after the storage has moved.
TEST(TouchSet, KeepsSetSemanticsBeyondItsInlineCapacity) {
  TouchSet set;
  for (int i = 0; i < 40; ++i) {
    Touch touch = baseTouch();
    touch.id = i;
    // Made in place or copied in, across the growths of the storage.
    EXPECT_TRUE(i % 2 == 0 ? set.insert(touch) : set.insertMade([&] { return touch; }));
    EXPECT_FALSE(set.insert(touch));
    EXPECT_FALSE(set.insertMade([&] { return touch; }));
  }
  EXPECT_EQ(set.size(), 40u);
  EXPECT_FALSE(set.isInline());
  // Taken before the erase, so the later checks also show that the copy has its own elements: it
  // still differs from the set afterwards and still finds id 39.
  const TouchSet copy = set;
  EXPECT_EQ(copy, set);
  Touch gone = baseTouch();
  gone.id = 3;
  EXPECT_TRUE(set.erase(gone));
  EXPECT_FALSE(set.contains(gone));
  EXPECT_EQ(set.size(), 39u);
  EXPECT_NE(copy, set);
  ASSERT_NE(copy.findFirstWithId(39), nullptr);
  EXPECT_EQ(copy.findFirstWithId(39)->id, 39);
  EXPECT_EQ(copy.findFirstWithId(40), nullptr);
}

TEST(TouchSet, EqualityIgnoresOrder) {
  Touch a = baseTouch();
  Touch b = baseTouch();
  b.id = 9;
  EXPECT_EQ(TouchSet({a, b}), TouchSet({b, a}));
  EXPECT_NE(TouchSet({a, b}), TouchSet({a}));
}

TEST(TouchStringId, IsTheIdAndTheShortestRoundTripBeginTime) {
  struct Case {
    std::int64_t id;
    std::optional<double> begin;
    std::string_view expected;
  };
  const Case cases[] = {
      {3, std::nullopt, "3"},
      {3, 12.25, "3:12.25"},
      {0, 1.0, "0:1"},
      {12, 0.1, "12:0.1"},
      {5, 1.05, "5:1.05"},
      {INT64_MIN, -2.2250738585072014e-308, "-9223372036854775808:-2.2250738585072014e-308"},
  };
  // Compares exact text, so a begin time of 1.0 has to come out as "1" and 0.1 must not grow extra
  // digits.
  for (const Case& c : cases) {
    EXPECT_EQ(makeTouchStringId(c.id, c.begin).view(), c.expected);
  }
}

// A phase of 1 adds 0x001, 2 or 4 adds 0x010, 8 adds 0x100, and other values add nothing. Thus {4,
// 2, 8} gives 0x010 + 0x010 + 0x100 = 0x120. Digits are not capped: sixteen ones make 0x010, which
// reads the same as one resting touch.
TEST(PhaseDigest, CountsBeganTouchingAndEndedInTheirOwnDigits) {
  struct Case {
    const char* name;
    std::vector<std::int64_t> phases;
    std::int64_t expected;
  };
  const std::vector<Case> cases = {
      {"three landing", {1, 1, 1}, 0x003},
      {"resting resting lifting", {4, 2, 8}, 0x120},
      {"three resting", {4, 4, 2}, 0x030},
      {"three lifting", {8, 8, 8}, 0x300},
      {"cancelled", {16}, 0},
      {"none and others", {0, 3, 32, -1}, 0},
      {"empty", {}, 0},
      {"sixteen began carry", std::vector<std::int64_t>(16, 1), 0x010},
      {"seventeen stationary carry", std::vector<std::int64_t>(17, 4), 0x110},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(phaseDigest(c.phases, [](std::int64_t p) { return p; }), c.expected);
  }
  // Holds at compile time, so the digest has to stay usable in constant expressions.
  static_assert(phaseDigest({TouchPhase::began, TouchPhase::ended}) == 0x101);
}

TEST(PhaseDigest, OfATouchSetUsesPhaseOrRawPhase) {
  TouchSet set;
  for (int i = 0; i < 3; ++i) {
    Touch touch = baseTouch();
    touch.id = i;
    // One ended and two stationary touches give 0x100 + 2 * 0x010 = 0x120 by phase, while three
    // began give 0x003 by rawPhase, so mixing up the two fields cannot pass.
    touch.phase = i == 0 ? TouchPhase::ended : TouchPhase::stationary;
    touch.rawPhase = TouchPhase::began;
    set.insert(touch);
  }
  EXPECT_EQ(phaseDigestOfPhases(set), 0x120);
  EXPECT_EQ(phaseDigestOfRawPhases(set), 0x003);
  EXPECT_EQ(phaseDigestOfPhases(TouchSet{}), 0);
}

TEST(TouchTimestampMap, SetsReplacesErasesAndComparesRegardlessOfOrder) {
  TouchTimestampMap map;
  map.set(1, 0.5);
  map.set(2, 0.75);
  map.set(1, 0.6);
  EXPECT_EQ(map.size(), 2u);
  EXPECT_EQ(map.find(1), 0.6);
  EXPECT_EQ(map.find(3), std::nullopt);
  TouchTimestampMap reversed;
  reversed.set(2, 0.75);
  reversed.set(1, 0.6);
  EXPECT_EQ(map, reversed);
  EXPECT_TRUE(map.erase(1));
  EXPECT_FALSE(map.erase(1));
  EXPECT_NE(map, reversed);
  // One entry, id 2, is left after the erase, so thirty more make 31; key 129 was set with i = 29.
  for (int i = 0; i < 30; ++i) map.set(100 + i, i);
  EXPECT_EQ(map.size(), 31u);
  EXPECT_EQ(map.find(129), 29.0);
}

}  // namespace
}  // namespace tavrin
