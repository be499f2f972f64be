/*
 * Checks whether touches stayed near where they began. Touches of two sets are paired by id, each
 * position is expressed in device units, and the difference on each axis is held against a limit.
 * One pair beyond the limit makes the answer false, while touches without a partner have no say.
 */
#include "Tavrin/touch/TouchUtil.h"

#include <gtest/gtest.h>

#include "Tavrin/touch/TouchPhase.h"

namespace tavrin {
namespace {

// pos is the same for every touch made here, so differences between them can come only from
// absPos.
Touch mtTouch(std::int64_t id, float absX, float absY) {
  return Touch{.pos = {0.5f, 0.5f},
               .absPos = TouchPoint{absX, absY},
               .phase = TouchPhase::stationary,
               .deviceWidth = 100,
               .deviceHeight = 100,
               .id = id};
}

// Leaves absPos unset, which makes the comparison fall back to pos times the device size given
// here.
Touch nsTouch(std::int64_t id, float x, float y, float width, float height) {
  return Touch{.pos = {x, y},
               .phase = TouchPhase::stationary,
               .deviceWidth = width,
               .deviceHeight = height,
               .id = id,
               .touchOrigin = TouchOrigin::nsEvent};
}

// An absent maxDelta means a limit of 2.0. The axes are judged separately: 1.9 on both passes
// although the straight-line distance is about 2.69.
TEST(TouchUtil, TouchesStayedWithinTheLimitOnEachAxisInclusive) {
  struct Case {
    const char* name;
    float dx;
    float dy;
    std::optional<float> maxDelta;
    bool expected;
  };
  const Case cases[] = {
      {"still", 0, 0, std::nullopt, true},
      {"exactly 2.0 on x", 2.0f, 0, std::nullopt, true},
      {"exactly -2.0 on y", 0, -2.0f, std::nullopt, true},
      {"2.0001 on x", 2.0001f, 0, std::nullopt, false},
      {"2.0001 back on y", 0, -2.0001f, std::nullopt, false},
      {"both 1.9 (each axis alone)", 1.9f, 1.9f, std::nullopt, true},
      {"custom limit", 4.0f, 0, 5.0f, true},
      {"custom limit exceeded", 5.5f, 0, 5.0f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TouchSet begin{mtTouch(1, 10, 20), mtTouch(2, 30, 40)};
    // Only touch 2 is displaced; touch 1 stays put, so a false result shows that one straying
    // touch is enough.
    const TouchSet current{mtTouch(1, 10, 20), mtTouch(2, 30 + c.dx, 40 + c.dy)};
    EXPECT_EQ(TouchUtil::touchesStayedWithin(begin, current, c.maxDelta), c.expected);
  }
}

// With no pair left to compare the answer is true, as for the set holding just touch 9 or an empty
// begin set. A true result therefore does not prove that the same fingers are still down.
TEST(TouchUtil, BeginTouchesWithoutPartnerAreIgnored) {
  const TouchSet begin{mtTouch(1, 10, 20), mtTouch(2, 30, 40)};
  EXPECT_TRUE(TouchUtil::touchesStayedWithin(begin, TouchSet{mtTouch(2, 31, 40)}));
  EXPECT_TRUE(TouchUtil::touchesStayedWithin(begin, TouchSet{mtTouch(9, 90, 90)}));
  EXPECT_TRUE(TouchUtil::touchesStayedWithin(TouchSet{}, begin));
  // A new finger far away in the current set does not matter either.
  EXPECT_TRUE(
      TouchUtil::touchesStayedWithin(begin, TouchSet{mtTouch(2, 30, 40), mtTouch(3, 0, 0)}));
}

// The choice between absPos and scaled pos is made for each touch, not for the pair, so one side
// may use either. In the last case (10, 20) is compared with 0.5 * 100 = 50 on both axes, which is
// 40 and 30 units away.
TEST(TouchUtil, ComparesAbsPosWhenPresentOtherwisePosScaledByTheTouchesOwnDeviceSize) {
  struct Case {
    const char* name;
    Touch begin;
    Touch current;
    bool expected;
  };
  const Case cases[] = {
      // 0.5 * 460 = 230 and 0.504 * 460 = 231.84: within 2 device units.
      {"scaled pos within", nsTouch(1, 0.5f, 0.5f, 460, 330), nsTouch(1, 0.504f, 0.5f, 460, 330),
       true},
      // 0.5 * 460 = 230 and 0.505 * 460 = 232.3: beyond, though pos moved only 0.005.
      {"scaled pos beyond", nsTouch(1, 0.5f, 0.5f, 460, 330), nsTouch(1, 0.505f, 0.5f, 460, 330),
       false},
      // Same pos, different device size: 0.5 * 100 = 50 versus 0.5 * 110 = 55.
      {"each its own size", nsTouch(1, 0.5f, 0.5f, 100, 100), nsTouch(1, 0.5f, 0.5f, 110, 100),
       false},
      // The begin touch has absPos (10, 20); its partner has none and is scaled: 0.1*100, 0.2*100.
      {"absPos against scaled pos", mtTouch(1, 10, 20), nsTouch(1, 0.1f, 0.2f, 100, 100), true},
      // absPos is used even though pos alone would have matched.
      {"absPos wins over pos", mtTouch(1, 10, 20), nsTouch(1, 0.5f, 0.5f, 100, 100), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TouchUtil::touchesStayedWithin(TouchSet{c.begin}, TouchSet{c.current}), c.expected);
  }
}

}  // namespace
}  // namespace tavrin
