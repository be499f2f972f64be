#pragma once

#include <optional>

#include "Tavrin/touch/TouchSet.h"

namespace tavrin {

// Stateless helpers on touches.
class TouchUtil {
 public:
  // True when no touch of `beginTouches` travelled more than `maxDelta` (default 2.0) on either
  // axis to the touch with the same id in `currentTouches`. Touches are compared by absPos when
  // they have one, otherwise by pos scaled by their own device size; begin touches without a
  // partner are ignored.
  static bool touchesStayedWithin(const TouchSet& beginTouches, const TouchSet& currentTouches,
                                  std::optional<float> maxDelta = std::nullopt);
};

}  // namespace tavrin
