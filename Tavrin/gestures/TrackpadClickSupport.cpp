#include "Tavrin/gestures/TrackpadClickSupport.h"

namespace tavrin {

void TrackpadClickSupport::processTouchEvent(const TouchEvent& event) {
  if (event.gestureEnded) {
    clickRecognizer_.endGesture(event.deviceId,
                                event.nsEvent ? event.nsEvent->eventRecord() : nullptr);
    return;
  }

  clickRecognizer_.trackpadTouches(event.deviceId, event.touches.size() == 3,
                                   clickRecognizer_.settings().cadTrackpadPan.enabled());
}

}  // namespace tavrin
