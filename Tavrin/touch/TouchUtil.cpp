/*
 * Tells whether touches held still between two touch sets, pairing them by id and stopping at the
 * first one that moved too far.
 */
#include "Tavrin/touch/TouchUtil.h"

#include <cmath>

namespace tavrin {
namespace {

TouchPoint comparisonPosition(const Touch& touch) {
  if (touch.absPos) return *touch.absPos;
  return TouchPoint{touch.pos.x * touch.deviceWidth, touch.pos.y * touch.deviceHeight};
}

}  // namespace

bool TouchUtil::touchesStayedWithin(const TouchSet& beginTouches, const TouchSet& currentTouches,
                                    std::optional<float> maxDelta) {
  const float limit = maxDelta.value_or(2.0f);
  for (const Touch& begin : beginTouches) {
    const Touch* current = currentTouches.findFirstWithId(begin.id);
    if (current == nullptr) continue;
    const TouchPoint b = comparisonPosition(begin);
    const TouchPoint c = comparisonPosition(*current);
    // Each axis is tested alone and the limit itself passes: with 2.0, a move of (2, 2) is
    // accepted and (2.5, 0) is not.
    if (std::fabs(c.x - b.x) > limit || std::fabs(c.y - b.y) > limit) return false;
  }
  return true;
}

}  // namespace tavrin
