/*
 * Pins down the two numberings of a gesture: the raw value, which also gives its name, and the bit
 * it takes in a GestureSet.
 */
#include "Tavrin/settings/Gesture.h"

#include <gtest/gtest.h>

#include <string>

#include "Tavrin/settings/GestureSet.h"

namespace tavrin {
namespace {

TEST(Gesture, RawValuesNamesAndOutOfRange) {
  const char* const names[] = {"trackpadThreeClick", "trackpadThreeTap", "trackpadFourTap",
                               "trackpadOneForce",   "mouseThreeClick",  "mouseThreeTap",
                               "mouseOneCenter",     "mouseTwoClick"};
  for (int raw = 0; raw < 8; ++raw) {
    const auto gesture = gestureFromRawValue(raw);
    ASSERT_TRUE(gesture.has_value());
    EXPECT_EQ(static_cast<int>(*gesture), raw);
    EXPECT_EQ(std::string(toString(*gesture)), names[raw]);
  }
  // The value 1 << 33 has 32 zero low bits, so narrowing it to int before the range check would
  // turn it into the valid gesture 0.
  for (const std::int64_t raw : {std::int64_t{-1}, std::int64_t{8}, std::int64_t{1} << 33}) {
    EXPECT_EQ(gestureFromRawValue(raw), std::nullopt) << raw;
  }
}

TEST(GestureSet, BitLayoutIsItsOwnNotTheRawValueOrder) {
  struct Case {
    Gesture gesture;
    std::uint8_t bit;
  };
  // The orders part at trackpadFourTap: its raw value is 2, yet it takes the last bit, 0x80, and
  // trackpadOneForce, raw 3, takes 0x04.
  const Case cases[] = {
      {Gesture::trackpadThreeClick, 0x01}, {Gesture::trackpadThreeTap, 0x02},
      {Gesture::trackpadOneForce, 0x04},   {Gesture::mouseThreeClick, 0x08},
      {Gesture::mouseThreeTap, 0x10},      {Gesture::mouseOneCenter, 0x20},
      {Gesture::mouseTwoClick, 0x40},      {Gesture::trackpadFourTap, 0x80},
  };
  for (const Case& c : cases) {
    GestureSet set;
    set.insert(c.gesture);
    EXPECT_EQ(set.bits(), c.bit) << toString(c.gesture);
    EXPECT_TRUE(set.contains(c.gesture));
  }
  EXPECT_TRUE(GestureSet().empty());
}

}  // namespace
}  // namespace tavrin
