#pragma once

#include "Tavrin/touch/TouchEvent.h"
#include "Tavrin/touch/TouchSet.h"

namespace tavrin {

// Where and when a tap in progress began. A plain value whose touches live inside it (a tap has
// three or four), so keeping and replacing one allocates nothing.
struct TapBeginRecord {
  // A tap lifted this long after its landing, or later, was a rest, not a tap.
  static constexpr float kMaxTapSeconds = 0.35f;

  TouchSet touches{};
  double timestamp = 0;  // seconds, of the frame the tap began in

  // True when `end` finishes a tap begun here: quick enough, and no finger travelled more than
  // the default limit of `TouchUtil::touchesStayedWithin`.
  bool isTapEndedBy(const TouchEvent& end) const;
};

}  // namespace tavrin
