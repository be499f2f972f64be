#pragma once

#include <cstdint>

#include "Tavrin/touch/TouchPhase.h"

namespace tavrin::test {

// The phases the trackers report, short enough for tables of scripted frames.
inline constexpr std::int64_t kNone = TouchPhase::none;
inline constexpr std::int64_t kBegan = TouchPhase::began;
inline constexpr std::int64_t kMoved = TouchPhase::moved;
inline constexpr std::int64_t kStill = TouchPhase::stationary;
inline constexpr std::int64_t kEnded = TouchPhase::ended;
inline constexpr std::int64_t kCancelled = TouchPhase::cancelled;

}  // namespace tavrin::test
