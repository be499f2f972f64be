#pragma once

#include <array>
#include <cstddef>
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
// State, per device (the gesture event's device): `touchWithPhase10x` (a frame with one ended
// touch, none in contact and some new ones was seen in this gesture),
// `beginEventWithRestingTouch` and `beginEvent`; all start empty. Finishing with either record
// empties both. One device's touches never start, end or cancel another's tap. The
// notifications "rightMouseDown" and "humanClickDownUp" empty every device's records;
// `forgetDevice` empties one device's state without a click (its touches will report no end).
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
  void forgetDevice(std::int64_t deviceId) override;
  void forgetAll() override;

  static bool isBeginPhase(std::int64_t phaseHex);
  // Copies of the state: of the device, or of the first device that has any.
  bool touchWithPhase10x() const;
  std::optional<TapBeginRecord> beginEventWithRestingTouch() const;
  std::optional<TapBeginRecord> beginEvent() const;
  std::optional<TapBeginRecord> beginEvent(std::int64_t deviceId) const;

 private:
  // Devices tapping at once, beyond which the least recently begun state makes way.
  static constexpr std::size_t kDevices = 4;
  struct Tap {
    bool touchWithPhase10x = false;
    std::optional<TapBeginRecord> beginEventWithRestingTouch;
    std::optional<TapBeginRecord> beginEvent;
    bool idle() const { return !touchWithPhase10x && !beginEventWithRestingTouch && !beginEvent; }
    double began() const;
  };
  struct Slot {
    std::int64_t deviceId = 0;
    Tap tap;
  };

  void cancel();
  // One touch event's transition on its device's state, under `mutex_`; true when it finished
  // a tap.
  static bool apply(const TouchEvent& e, Tap& tap);
  // Ends the tap begun at `record`, emptying both records; true when it was a tap.
  static bool finish(const TapBeginRecord& record, const TouchEvent& end, Tap& tap);
  // The device's slot; one is taken (an idle one, else the oldest) when `make`.
  Slot* slotOf(std::int64_t deviceId, bool make);
  const Slot* firstBusy() const;

  platform::NotificationCenter& notifications_;
  platform::EventServices& events_;
  platform::ObserverToken rightMouseDownToken_ = 0;
  platform::ObserverToken humanClickToken_ = 0;
  platform::ObserverToken configToken_ = 0;

  mutable std::mutex mutex_;  // guards slots_
  std::array<Slot, kDevices> slots_{};
  Tap idleTap_;  // under `mutex_`: the state of a device without a slot, idle between events
};

}  // namespace tavrin
