#pragma once

#include "Tavrin/touch/TouchEvent.h"

namespace tavrin {

// A tap recognizer: reads the touch events of one source, one frame at a time, and may answer a
// finished gesture with a click.
class Recognizer {
 public:
  virtual ~Recognizer() = default;
  virtual void processTouchEvent(const TouchEvent& touchEvent) = 0;
};

}  // namespace tavrin
