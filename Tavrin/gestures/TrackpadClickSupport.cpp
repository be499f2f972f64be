/*
 * Translates trackpad frames into click state: an ended gesture goes to endGesture(), exactly
 * three fingers arm the next press or, with a press still due, start pan mode, and another count
 * disarms it.
 */
#include "Tavrin/gestures/TrackpadClickSupport.h"

namespace tavrin {

void TrackpadClickSupport::processTouchEvent(const TouchEvent& event) {
  if (event.gestureEnded) {
    clickRecognizer_.endGesture(event.deviceId,
                                event.nsEvent ? event.nsEvent->eventRecord() : nullptr);
    return;
  }

  const bool threeFingers = event.touches.size() == 3;
  const bool pan = clickRecognizer_.settings().cadTrackpadPan.enabled();
  const std::int64_t device = event.deviceId;
  clickRecognizer_.withState(
      [threeFingers, pan, device](ClickState& state, PendingPresses& presses) {
        // disregardMiddle stays as it is, so going from three fingers to two does not in itself
        // end pan mode.
        if (!threeFingers) {
          state.stopNextMouseDown = false;
          state.gestureEngaged = false;
        } else if (state.stopNextMouseUp && pan) {
          // A taken-over press is still down: hold the middle button while the fingers move.
          state.stopNextMouseDown = false;
          state.gestureEngaged = false;
          state.disregardMiddle = true;
          state.touchDevice = device;
          presses.holdForPan();
        } else {
          state.stopNextMouseDown = true;
          state.gestureEngaged = true;
          state.touchDevice = device;
        }
      });
}

}  // namespace tavrin
