#pragma once

#include <optional>

#include "Tavrin/gestures/ClickRecognizer.h"
#include "Tavrin/touch/TouchEvent.h"

namespace tavrin {

// Arms the shared click state while three fingers rest on a trackpad, starts pan mode when a
// taken-over press is still down (`cadTrackpadPan`), and ends the held pan press when the fingers
// lift. The trackpad registrar owns one and so does the event processor (gesture-event mode).
//
// Threads: `processTouchEvent` runs on the contact-frame thread (multitouch mode) or the
// event-tap thread (gesture-event mode); the state is changed under the recognizer's lock and the
// pan release is posted after it is released. Each support is used by one of those threads.
class TrackpadClickSupport {
 public:
  explicit TrackpadClickSupport(ClickRecognizer& clickRecognizer)
      : clickRecognizer_(clickRecognizer) {}

  // Every trackpad touch event while the three-finger click gesture is chosen.
  void processTouchEvent(const TouchEvent& event);
  // The device's touches will report no end (filtered away, withheld, the device gone): as
  // their lift.
  void touchesLost(std::int64_t deviceId) { clickRecognizer_.endGesture(deviceId); }

 private:
  ClickRecognizer& clickRecognizer_;
  std::optional<ClickRecognizer::HandedOver> lastHandedOver_;  // see `changesNothing`
};

}  // namespace tavrin
