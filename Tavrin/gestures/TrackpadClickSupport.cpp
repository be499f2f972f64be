/*
 * Reduces each touch event to a small pattern and hands it to the shared click recognizer, unless
 * the recognizer reports that the last handover already covers it.
 */
#include "Tavrin/gestures/TrackpadClickSupport.h"

namespace tavrin {

[[gnu::hot]] void TrackpadClickSupport::processTouchEvent(const TouchEvent& event) {
  if (event.gestureEnded) {
    clickRecognizer_.endGesture(event.deviceId,
                                event.nsEvent ? event.nsEvent->eventRecord() : nullptr);
    return;
  }

  const bool threeFingers = event.touches.size() == 3;
  const bool pan = clickRecognizer_.settings().cadTrackpadPan.enabled();
  // Bit 0 is three fingers and bit 1 is pan, so three fingers with pan on give 3.
  const unsigned pattern = (threeFingers ? 1 : 0) | (pan ? 2 : 0);
  if (clickRecognizer_.changesNothing(lastHandedOver_, event.deviceId, pattern)) return;
  lastHandedOver_ = ClickRecognizer::HandedOver{
      event.deviceId, pattern, clickRecognizer_.trackpadTouches(event.deviceId, threeFingers, pan)};
}

}  // namespace tavrin
