#pragma once

#include <cstdint>

namespace tavrin::linux_os {

// The stage of a pressure event from a pad's pressure while its button is down: 1 a click, 2 a
// deep press held this firmly (of the pressure range). Easing below the lower mark ends a deep
// press, so that a pressure wavering at the threshold does not click twice. 0 once released.
inline constexpr double kDeepPressFraction = 0.75;
inline constexpr double kDeepReleaseFraction = 0.55;

inline std::int64_t nextPressureStage(std::int64_t previousStage, double fraction, bool released) {
  if (released) return 0;
  return previousStage == 2 ? (fraction < kDeepReleaseFraction ? 1 : 2)
                            : (fraction >= kDeepPressFraction ? 2 : 1);
}

}  // namespace tavrin::linux_os
