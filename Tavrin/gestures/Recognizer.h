#pragma once

#include <cstdint>

#include "Tavrin/touch/TouchEvent.h"

namespace tavrin {

// A tap recognizer: reads the touch events of one source, one frame at a time, and may answer a
// finished gesture with a click.
class Recognizer {
 public:
  virtual ~Recognizer() = default;
  virtual void processTouchEvent(const TouchEvent& touchEvent) = 0;
  // The device's touches will report no end: its tap in progress is dropped without a click.
  virtual void forgetDevice(std::int64_t deviceId) = 0;
  // No touch will be seen for a while (the settings changed, the tap stopped, gestures went off
  // for the front application): every tap in progress is dropped without a click.
  virtual void forgetAll() = 0;
};

}  // namespace tavrin
