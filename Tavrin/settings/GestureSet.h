#pragma once

#include <cstdint>

#include "Tavrin/settings/Gesture.h"

namespace tavrin {

// The enabled gestures as an 8-bit set. The bit order is its own, not the raw-value order:
// bit 0 trackpadThreeClick, 1 trackpadThreeTap, 2 trackpadOneForce, 3 mouseThreeClick,
// 4 mouseThreeTap, 5 mouseOneCenter, 6 mouseTwoClick, 7 trackpadFourTap.
class GestureSet {
 public:
  constexpr GestureSet() = default;
  constexpr explicit GestureSet(std::uint8_t bits) : bits_(bits) {}

  static constexpr std::uint8_t bitOf(Gesture gesture) {
    switch (gesture) {
      case Gesture::trackpadThreeClick:
        return 1u << 0;
      case Gesture::trackpadThreeTap:
        return 1u << 1;
      case Gesture::trackpadOneForce:
        return 1u << 2;
      case Gesture::mouseThreeClick:
        return 1u << 3;
      case Gesture::mouseThreeTap:
        return 1u << 4;
      case Gesture::mouseOneCenter:
        return 1u << 5;
      case Gesture::mouseTwoClick:
        return 1u << 6;
      case Gesture::trackpadFourTap:
        return 1u << 7;
    }
    return 0;
  }

  constexpr std::uint8_t bits() const { return bits_; }
  constexpr bool empty() const { return bits_ == 0; }
  constexpr bool contains(Gesture gesture) const { return (bits_ & bitOf(gesture)) != 0; }
  constexpr void insert(Gesture gesture) {
    bits_ = static_cast<std::uint8_t>(bits_ | bitOf(gesture));
  }

  friend constexpr bool operator==(GestureSet, GestureSet) = default;

 private:
  std::uint8_t bits_ = 0;
};

}  // namespace tavrin
