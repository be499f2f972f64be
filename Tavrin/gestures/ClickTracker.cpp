/*
 * Watches button events without changing them and posts a notification for each right press and
 * for a left release that comes more than `kHumanClickSeconds` after the last left press. The time
 * of that press is its only memory between events.
 */
#include "Tavrin/gestures/ClickTracker.h"

#include "Platform/Platform.h"

namespace tavrin {

using platform::EventType;

ClickTracker::ClickTracker() : ClickTracker(platform::currentPlatform().notificationCenter()) {}

void ClickTracker::track(EventType type, const platform::WindowEvent& event) {
  switch (type) {
    case EventType::leftMouseDown:
      mouseDownTimeStamp_ = event.timestamp();
      return;
    case EventType::leftMouseUp:
      // The press time stays: a later release on its own is measured against it too.
      if (mouseDownTimeStamp_ && event.timestamp() - *mouseDownTimeStamp_ > kHumanClickSeconds) {
        // Nothing is posted when no left press has been seen yet, or when the time is exactly the
        // limit.
        notifications_.post("humanClickDownUp");
      }
      return;
    case EventType::rightMouseDown:
      notifications_.post("rightMouseDown");
      return;
    case EventType::rightMouseUp:
    case EventType::null:
    case EventType::mouseMoved:
    case EventType::leftMouseDragged:
    case EventType::otherMouseDown:
    case EventType::otherMouseUp:
    case EventType::otherMouseDragged:
    case EventType::gesture:
    case EventType::pressure:
    case EventType::tapDisabledByTimeout:
    case EventType::tapDisabledByUserInput:
      return;
  }
}

}  // namespace tavrin
