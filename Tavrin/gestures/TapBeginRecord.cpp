#include "Tavrin/gestures/TapBeginRecord.h"

#include "Tavrin/touch/TouchUtil.h"

namespace tavrin {

bool TapBeginRecord::isTapEndedBy(const TouchEvent& end) const {
  // The duration is compared in single precision: a lift exactly 0.35 s after the landing is
  // then too slow whatever the rounding of the two timestamps' difference.
  const auto seconds = static_cast<float>(end.timestamp - timestamp);
  // Touches the system cancelled (a gesture it took over) were no tap.
  for (const Touch& touch : end.touches) {
    if (touch.phase == TouchPhase::cancelled) return false;
  }
  return TouchUtil::touchesStayedWithin(touches, end.touches) && seconds < kMaxTapSeconds;
}

}  // namespace tavrin
