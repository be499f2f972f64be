#pragma once

#include <cstdint>
#include <mutex>
#include <optional>

#include "Platform/EventServices.h"
#include "Platform/NotificationCenter.h"
#include "Tavrin/gestures/Recognizer.h"
#include "Tavrin/gestures/TapBeginRecord.h"

namespace tavrin {

// The three-finger tap for touches that come from gesture events. Same rules as
// `TapRecognizer`, plus a second begin record for a tap that lands in the frame in which another
// touch ends: the window system reports a resting finger lifting and the tap landing together.
//
// State: `touchWithPhase10x` (a frame with one ended touch, none in contact and some new ones
// was seen in this gesture), `beginEventWithRestingTouch` and `beginEvent`; all start empty.
// Finishing with either record empties both. The notifications "rightMouseDown" and
// "humanClickDownUp" empty both records.
//
// Threads: every input arrives on the event-tap thread; the state is still kept under `mutex_`
// (each input in one hold of the lock, the click posted after it is released) so a caller on
// another thread cannot corrupt it.
class NSTrackpadThreeTapRecognizer : public Recognizer {
 public:
  static constexpr std::int64_t kMatchingTouchCount = 3;

  // Subscribes to the cancel notifications of the installed platform's notification centre.
  NSTrackpadThreeTapRecognizer();
  ~NSTrackpadThreeTapRecognizer() override;
  NSTrackpadThreeTapRecognizer(const NSTrackpadThreeTapRecognizer&) = delete;
  NSTrackpadThreeTapRecognizer& operator=(const NSTrackpadThreeTapRecognizer&) = delete;

  void processTouchEvent(const TouchEvent& touchEvent) override;

  static bool isBeginPhase(std::int64_t phaseHex);
  // Copies of the state.
  bool touchWithPhase10x() const;
  std::optional<TapBeginRecord> beginEventWithRestingTouch() const;
  std::optional<TapBeginRecord> beginEvent() const;

 private:
  void cancel();
  // One touch event's transition, under `mutex_`; true when it finished a tap.
  bool apply(const TouchEvent& e);
  // Ends the tap begun at `record`, emptying both records; true when it was a tap.
  bool finish(const TapBeginRecord& record, const TouchEvent& end);

  platform::NotificationCenter& notifications_;
  platform::EventServices& events_;
  platform::ObserverToken rightMouseDownToken_ = 0;
  platform::ObserverToken humanClickToken_ = 0;

  mutable std::mutex mutex_;  // guards the three fields below
  bool touchWithPhase10x_ = false;
  std::optional<TapBeginRecord> beginEventWithRestingTouch_;
  std::optional<TapBeginRecord> beginEvent_;
};

}  // namespace tavrin
