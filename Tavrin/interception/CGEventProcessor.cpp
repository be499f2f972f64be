/*
 * Routes each tapped event by its type. Button events go through the click tracker to the click
 * recognizer, which decides whether they are dropped; motion and left drags go to the drag
 * manager, pressure to the force recognizer. A gesture event becomes one TouchEvent that is
 * offered to the recognizers whose settings are on. Presses and half-made taps outlive single
 * events, so eventsStopReaching and deviceRemoved have to end them when input ceases.
 */
#include "Tavrin/interception/CGEventProcessor.h"

#include "Tavrin/gestures/ClickRecognizer.h"
#include "Tavrin/gestures/ForceRecognizer.h"
#include "Tavrin/gestures/NSTrackpadThreeTapRecognizer.h"
#include "Tavrin/settings/SettingsCatalogue.h"

namespace tavrin {
namespace {

using platform::EventType;

// The gesture events of this subtype carry no touches to track.
constexpr std::int16_t kUntrackedGestureSubtype = 6;

// Chosen once, at construction: a later change of rejectRestingTouch does not swap the recognizer
// of an existing processor.
std::unique_ptr<Recognizer> makeThreeTapRecognizer(const SettingsCatalogue& settings) {
  if (settings.rejectRestingTouch.enabled() == false) {
    return std::make_unique<TapRecognizer>(false);
  }
  return std::make_unique<NSTrackpadThreeTapRecognizer>();
}

}  // namespace

// settings_ is declared before the members initialised from it, usePrivateFramework_ and
// threeTapRecognizer_; keep that order in the class.
CGEventProcessor::CGEventProcessor(ClickRecognizer& clickRecognizer,
                                   ForceRecognizer& forceRecognizer, TouchViewer* viewer,
                                   const ApplicationToggle& applicationToggle)
    : settings_(clickRecognizer.settings()),
      usePrivateFramework_(settings_.usePrivateFramework.enabled()),
      clickRecognizer_(clickRecognizer),
      trackpadClickSupport_(clickRecognizer),
      threeTapRecognizer_(makeThreeTapRecognizer(settings_)),
      fourTapRecognizer_(true),
      forceRecognizer_(forceRecognizer),
      forceSupport_(forceRecognizer),
      dragManager_(clickRecognizer, applicationToggle),
      viewer_(viewer) {}

[[gnu::hot]] bool CGEventProcessor::processEvent(EventType type, platform::EventRecord& event) {
  // A view of the caller's record, not a separate event: flags or a type set through it show in
  // the event that is passed on.
  platform::WindowEvent wrapped = platform::WindowEvent::viewOf(event);
  switch (wrapped.type()) {
    case EventType::leftMouseDown:
    case EventType::leftMouseUp:
    case EventType::rightMouseDown:
    case EventType::rightMouseUp:
      if (wrapped.type() == EventType::leftMouseUp) {
        // A force click on a browser link ends with this release, carrying command.
        if (const auto flags = forceRecognizer_.takeLinkRelease(event.deviceId, event.flags)) {
          wrapped.setFlags(*flags);
        }
      } else if (wrapped.type() == EventType::leftMouseDown) {
        // A new press discards a link release still pending for this device, so that its own
        // release does not pick up the old flags.
        forceRecognizer_.forgetLinkRelease(event.deviceId);
      }
      // Tracked before the recognizer gives its verdict, so presses that end up dropped are
      // tracked too.
      clickTracker_.track(type, wrapped);
      return clickRecognizer_.processMouseEvent(type, wrapped);
    case EventType::mouseMoved:
      clickRecognizer_.clicker().notePointer(event.location);
      dragManager_.processMouseMoved(wrapped);
      return false;
    case EventType::leftMouseDragged:
      clickRecognizer_.clicker().notePointer(event.location);
      // True here means a middle drag was posted in place of this one; a drag merely retyped in
      // the record returns false and passes.
      return dragManager_.processLeftMouseDragged(wrapped);
    case EventType::gesture:
      processGestureEvent(wrapped);
      return false;
    case EventType::pressure:
      return forceRecognizer_.processPressureEvent(wrapped);
    case EventType::null:
    case EventType::otherMouseDown:
    case EventType::otherMouseUp:
    case EventType::otherMouseDragged:
    case EventType::tapDisabledByTimeout:
    case EventType::tapDisabledByUserInput:
      return false;
  }
  return false;
}

bool CGEventProcessor::processEventWhileGesturesOff(EventType type, platform::EventRecord& event) {
  return clickRecognizer_.processWhileGesturesOff(type, platform::WindowEvent::viewOf(event));
}

// Both tap recognizers are cleared whatever their settings say now, because a gesture may have
// been switched off while half tapped.
void CGEventProcessor::eventsStopReaching() {
  clickRecognizer_.releaseHeldPresses();
  forceRecognizer_.endPress();
  threeTapRecognizer_->forgetAll();
  fourTapRecognizer_.forgetAll();
}

bool CGEventProcessor::owesPhysicalRelease() const {
  return clickRecognizer_.owesPhysicalRelease();
}

// Limited to one device throughout, so presses and taps begun on another trackpad carry on.
void CGEventProcessor::deviceRemoved(std::int64_t deviceId) {
  clickRecognizer_.releaseHeldPresses(deviceId);
  forceRecognizer_.endPressOf(deviceId);
  trackpadClickSupport_.touchesLost(deviceId);
  threeTapRecognizer_->forgetDevice(deviceId);
  fourTapRecognizer_.forgetDevice(deviceId);
}

// The gesture settings are read for each event and so apply at once, while usePrivateFramework_
// keeps its value from construction.
[[gnu::hot]] void CGEventProcessor::processGestureEvent(const platform::WindowEvent& event) {
  // With the multitouch framework on, trackpad touches come from its frames instead.
  if (usePrivateFramework_ || event.subtype() == kUntrackedGestureSubtype) return;
  const TouchEvent touchEvent = nsTouchTracker_.processGestureEvent(event);
  if (settings_.trackpadThreeClick.enabled()) trackpadClickSupport_.processTouchEvent(touchEvent);
  if (settings_.trackpadThreeTap.enabled()) threeTapRecognizer_->processTouchEvent(touchEvent);
  if (settings_.trackpadFourTap.enabled()) fourTapRecognizer_.processTouchEvent(touchEvent);
  if (settings_.trackpadOneForce.enabled()) forceSupport_.processTouchEvent(touchEvent);
  if (viewer_ != nullptr && viewerActive().load(std::memory_order_relaxed)) {
    viewer_->showTouches(touchEvent);
  }
}

}  // namespace tavrin
