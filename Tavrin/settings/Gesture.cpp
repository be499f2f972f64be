/*
 * Converts gestures to their names and raw integers to gestures.
 */
#include "Tavrin/settings/Gesture.h"

namespace tavrin {

// The names double as settings keys, so changing one would cut users off from their stored choice.
const char* toString(Gesture gesture) {
  switch (gesture) {
    case Gesture::trackpadThreeClick:
      return "trackpadThreeClick";
    case Gesture::trackpadThreeTap:
      return "trackpadThreeTap";
    case Gesture::trackpadFourTap:
      return "trackpadFourTap";
    case Gesture::trackpadOneForce:
      return "trackpadOneForce";
    case Gesture::mouseThreeClick:
      return "mouseThreeClick";
    case Gesture::mouseThreeTap:
      return "mouseThreeTap";
    case Gesture::mouseOneCenter:
      return "mouseOneCenter";
    case Gesture::mouseTwoClick:
      return "mouseTwoClick";
  }
  return "unknown";
}

std::optional<Gesture> gestureFromRawValue(std::int64_t raw) {
  // The bounds are the lowest and highest raw values, so adding a case means raising the upper
  // one.
  if (raw < 0 || raw > 7) return std::nullopt;
  return static_cast<Gesture>(raw);
}

}  // namespace tavrin
