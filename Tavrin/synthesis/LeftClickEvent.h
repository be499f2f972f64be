#pragma once

#include <cstdint>

#include "Platform/EventRecord.h"

namespace tavrin {

// One synthesized left press or release, kept to count repeated clicks at one spot.
struct LeftClickEvent {
  double timestamp = 0;  // wall-clock seconds when it was made
  std::int64_t clickNumber = 0;
  platform::EventLocation loc{};
};

}  // namespace tavrin
