#include "Tavrin/gestures/TrackpadClickSupport.h"

#include <optional>

namespace tavrin {

namespace {

// The held pan press to release once the lock is gone.
struct PanRelease {
  std::optional<platform::EventFlags> upFlags;
};

}  // namespace

void TrackpadClickSupport::processTouchEvent(const TouchEvent& event) {
  if (event.gestureEnded) {
    const std::optional<PanRelease> release = clickRecognizer_.withState(
        [&event](ClickState& state, DeviceIdSet& downClicked) -> std::optional<PanRelease> {
          std::optional<PanRelease> due;
          if (state.disregardMiddle) {
            downClicked.erase(event.deviceId);
            due = PanRelease{state.upFlags};
            state.upFlags.reset();
          }
          state.stopNextMouseDown = false;
          state.gestureEngaged = false;
          state.disregardMiddle = false;
          return due;
        });
    if (release) {
      const platform::EventRecord* record = event.nsEvent ? event.nsEvent->eventRecord() : nullptr;
      const platform::EventLocation at =
          record != nullptr ? record->location : platform::EventLocation{};
      clickRecognizer_.clicker().postMiddleClick(
          ClickStage::up, release->upFlags.value_or(platform::EventFlags{}),
          !release->upFlags.has_value(), at.x, at.y, record == nullptr);
    }
    return;
  }

  const bool threeFingers = event.touches.size() == 3;
  const bool pan = clickRecognizer_.settings().cadTrackpadPan.enabled();
  clickRecognizer_.withState([threeFingers, pan](ClickState& state, DeviceIdSet&) {
    if (!threeFingers) {
      state.stopNextMouseDown = false;
      state.gestureEngaged = false;
    } else if (state.stopNextMouseUp && pan) {
      // A taken-over press is still down: hold the middle button while the fingers move.
      state.stopNextMouseDown = false;
      state.gestureEngaged = false;
      state.disregardMiddle = true;
    } else {
      state.stopNextMouseDown = true;
      state.gestureEngaged = true;
    }
  });
}

}  // namespace tavrin
