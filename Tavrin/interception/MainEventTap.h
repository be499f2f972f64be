#pragma once

#include <cstdint>
#include <optional>

#include "Platform/EventServices.h"
#include "Platform/NotificationCenter.h"
#include "Tavrin/interception/AccessibilityPaneOpener.h"
#include "Tavrin/interception/CGEventProcessor.h"
#include "Tavrin/interception/EventMask.h"

namespace tavrin {

class ApplicationToggle;

// The one active tap on the login session's event stream: intercepts exactly the event types the
// chosen gestures need, hands each event to the processor, keeps the tap alive when the system
// switches it off, rebuilds it when the gesture configuration changes, and stops or restarts it
// on request ("refreshEventTap"). When the tap cannot be created it tells the user and quits.
//
// Everything runs on the main thread: the tap's source sits in the main run loop. No locks.
class MainEventTap {
 public:
  MainEventTap(const ApplicationToggle& applicationToggle, ClickRecognizer& clickRecognizer,
               ForceRecognizer& forceRecognizer, TouchViewer* viewer,
               AccessibilityPaneOpener& accessibilityPane);
  ~MainEventTap();
  MainEventTap(const MainEventTap&) = delete;
  MainEventTap& operator=(const MainEventTap&) = delete;

  void startTap();
  void onConfigUpdated();
  // An absent object or one of another type changes nothing.
  void handleInstruction(const std::optional<platform::NotificationObject>& object);
  void ensureTapEnabled();
  // On the main thread: gestures went off for the front application, whose events now pass
  // untouched; what a gesture holds or has begun ends now.
  void gesturesSwitchedOff() { eventProcessor_.eventsStopReaching(); }
  // On the main thread: a trackpad whose touches come in gesture events went away.
  void deviceRemoved(std::int64_t deviceId) { eventProcessor_.deviceRemoved(deviceId); }

  std::uint64_t currentEventMask() const { return currentEventMask_; }
  bool terminating() const { return terminating_; }
  // The exit status after the tap could not be created.
  static constexpr int kTapFailureStatus = 1;

 private:
  static platform::EventRecord* tapCallback(platform::EventType type, platform::EventRecord* event,
                                            void* context);
  platform::EventRecord* handleEvent(platform::EventType type, platform::EventRecord* event);
  // Disables an enabled tap, then invalidates its source and ends the nested run.
  void tearDown();
  // Releases the tap through the event services; the next `startTap` makes a new one.
  void release();
  void failToCreate();
  // The tap stayed only for an owed physical release, which has now come.
  void finishHoldForRelease();

  platform::EventServices& events_;
  platform::NotificationCenter& notifications_;
  EventMask eventMask_;
  CGEventProcessor eventProcessor_;
  platform::EventTapRef eventTap_ = 0;
  platform::RunLoopSourceRef runLoopSource_ = 0;
  const ApplicationToggle& applicationToggle_;
  AccessibilityPaneOpener& accessibilityPane_;
  bool terminating_ = false;
  // The tap intercepts only until the owed physical releases have come: a `stop` waits for
  // them, and settings that ask for nothing keep the buttons until then.
  bool stopWhenReleased_ = false;
  bool heldForRelease_ = false;
  std::uint64_t currentEventMask_ = 0;
  platform::ObserverToken configObserver_;
  platform::ObserverToken instructionObserver_;
};

}  // namespace tavrin
