#pragma once

#include "Tavrin/gestures/ForceRecognizer.h"
#include "Tavrin/touch/TouchEvent.h"

namespace tavrin {

// Feeds the shared force click recognizer with the trackpad's touch events of one source (the
// contact frames or the gesture events).
class ForceSupport {
 public:
  explicit ForceSupport(ForceRecognizer& forceRecognizer) : forceRecognizer_(forceRecognizer) {}

  // Called for every trackpad touch event while the force click gesture is on.
  void processTouchEvent(const TouchEvent& touchEvent);

 private:
  ForceRecognizer& forceRecognizer_;
};

}  // namespace tavrin
