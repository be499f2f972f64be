/*
 * Hands touch events on unchanged; the recognizer does the locking itself.
 */
#include "Tavrin/gestures/ForceSupport.h"

namespace tavrin {

void ForceSupport::processTouchEvent(const TouchEvent& touchEvent) {
  forceRecognizer_.setMostRecentTouchEvent(touchEvent);
}

}  // namespace tavrin
