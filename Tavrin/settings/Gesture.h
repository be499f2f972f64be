#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace tavrin {

// The selectable gestures, persisted by name as one Boolean setting each.
enum class Gesture : int {
  trackpadThreeClick = 0,
  trackpadThreeTap = 1,
  trackpadFourTap = 2,
  trackpadOneForce = 3,
  mouseThreeClick = 4,
  mouseThreeTap = 5,
  mouseOneCenter = 6,
  mouseTwoClick = 7,
};

// The case name, which is also the key of the gesture's setting.
const char* toString(Gesture gesture);

// None for a raw value outside 0-7.
std::optional<Gesture> gestureFromRawValue(std::int64_t raw);

// Every case in raw-value order (the argument only selects the overload).
constexpr std::array<Gesture, 8> allCases(Gesture) {
  return {Gesture::trackpadThreeClick, Gesture::trackpadThreeTap, Gesture::trackpadFourTap,
          Gesture::trackpadOneForce,   Gesture::mouseThreeClick,  Gesture::mouseThreeTap,
          Gesture::mouseOneCenter,     Gesture::mouseTwoClick};
}

// The two lists a choice is made from; at most one gesture of each is on after a choice.
using GestureList = std::array<Gesture, 4>;
inline constexpr GestureList kTrackpadGestures = {
    Gesture::trackpadThreeClick, Gesture::trackpadThreeTap, Gesture::trackpadFourTap,
    Gesture::trackpadOneForce};
inline constexpr GestureList kMouseGestures = {Gesture::mouseOneCenter, Gesture::mouseTwoClick,
                                               Gesture::mouseThreeClick, Gesture::mouseThreeTap};

}  // namespace tavrin
