#pragma once

#include <memory>

#include "Platform/EventRecord.h"
#include "Tavrin/gestures/ClickTracker.h"
#include "Tavrin/gestures/ForceSupport.h"
#include "Tavrin/gestures/Recognizer.h"
#include "Tavrin/gestures/TapRecognizer.h"
#include "Tavrin/gestures/TrackpadClickSupport.h"
#include "Tavrin/interception/DragManager.h"
#include "Tavrin/touch/NSTouchTracker.h"
#include "Tavrin/touch/TouchViewer.h"

namespace tavrin {

class ApplicationToggle;
class ClickRecognizer;
class ForceRecognizer;
class SettingsCatalogue;

// The dispatcher behind the event tap: each intercepted event goes, in a fixed order, to the
// trackers and recognizers that need it, and comes back passed (possibly changed in place) or
// dropped. Owns its trackers and its own recognizers; the click and force recognizers and the
// viewer are shared with the device registrars.
//
// Called only from the tap callback, on the main thread.
class CGEventProcessor {
 public:
  // `viewer` may be none while no touch viewer exists.
  CGEventProcessor(ClickRecognizer& clickRecognizer, ForceRecognizer& forceRecognizer,
                   TouchViewer* viewer, const ApplicationToggle& applicationToggle);

  // True drops the event.
  bool processEvent(platform::EventType type, platform::EventRecord& event);
  // While gestures are off for the front application events pass untouched, but for the
  // physical release of a press whose middle release was posted early: it is dropped, never
  // seen as a left release the application never pressed.
  bool processEventWhileGesturesOff(platform::EventType type, platform::EventRecord& event);
  // No release or touch will be judged until further notice (the tap stops or is rebuilt for
  // new settings, gestures go off for the front application): every held press gets its middle
  // release now, and nothing stays armed or half tapped.
  void eventsStopReaching();
  // A physical release is still to come that only this processor may let pass or swallow.
  bool owesPhysicalRelease() const;
  // A trackpad whose touches came in gesture events went away (`deviceId`, the id its gesture
  // events carry): what its touches armed ends and the presses they armed get their releases.
  void deviceRemoved(std::int64_t deviceId);

 private:
  void processGestureEvent(const platform::WindowEvent& event);

  const SettingsCatalogue& settings_;
  const bool usePrivateFramework_;
  NSTouchTracker nsTouchTracker_;
  ClickTracker clickTracker_;
  ClickRecognizer& clickRecognizer_;
  TrackpadClickSupport trackpadClickSupport_;
  std::unique_ptr<Recognizer> threeTapRecognizer_;
  TapRecognizer fourTapRecognizer_;
  ForceRecognizer& forceRecognizer_;
  ForceSupport forceSupport_;
  DragManager dragManager_;
  TouchViewer* viewer_;
};

}  // namespace tavrin
