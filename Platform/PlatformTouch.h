#pragma once

#include <cstdint>

#include "Platform/InlineVector.h"

namespace tavrin::platform {

// The window system's touch phase bits, as gesture events carry them.
enum class PlatformTouchPhase : std::int64_t {
  began = 1,
  moved = 2,
  stationary = 4,
  ended = 8,
  cancelled = 16,
};

struct NormalizedPoint {
  double x = 0;  // 0-1
  double y = 0;  // 0-1, y = 0 at the edge nearest the user
};

struct DeviceSize {
  double width = 0;  // points
  double height = 0;
};

// The object that identifies a touch for its lifetime; only its hash is observable.
struct TouchIdentity {
  std::int64_t hash = 0;
};

// One touch attached to a gesture event by the window system.
struct PlatformTouch {
  NormalizedPoint normalizedPosition{};
  // Usually one of `PlatformTouchPhase`; kept as the raw bits because others can arrive.
  std::int64_t phase = 0;
  DeviceSize deviceSize{};
  TouchIdentity identity{};
};

// The touches of one gesture event; a hand's worth stays inside the event value.
using PlatformTouchList = InlineVector<PlatformTouch, 16>;

}  // namespace tavrin::platform
