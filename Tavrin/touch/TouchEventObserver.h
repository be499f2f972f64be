#pragma once

#include <atomic>

#include "Tavrin/touch/TouchEvent.h"

namespace tavrin {

// Sees every touch event a tracker produces, on the thread that produced it; for diagnostics
// and recordings. It must not block: it sits on the path of every frame.
class TouchEventObserver {
 public:
  virtual ~TouchEventObserver() = default;
  virtual void touchEventProduced(const TouchEvent& touchEvent) = 0;
  // A frame of the device whose every contact was withdrawn (it yields no touch event).
  virtual void contactsWithdrawn(std::int64_t /*deviceId*/, double /*timestamp*/,
                                 const ContactVerdicts& /*verdicts*/) {}
};

// The process-wide observer; none by default. Set it before the trackers start and clear it only
// after they have stopped: the trackers do not wait for a running call to finish.
inline std::atomic<TouchEventObserver*>& touchEventObserver() {
  static std::atomic<TouchEventObserver*> observer{nullptr};
  return observer;
}

// Called by the trackers for each event they produce. Unset, this is one load; acquire pairs with
// the release store of whoever set it, so the observer's own state is visible.
inline void reportTouchEvent(const TouchEvent& touchEvent) {
  TouchEventObserver* observer = touchEventObserver().load(std::memory_order_acquire);
  if (observer != nullptr) observer->touchEventProduced(touchEvent);
}

inline void reportContactsWithdrawn(std::int64_t deviceId, double timestamp,
                                    const ContactVerdicts& verdicts) {
  TouchEventObserver* observer = touchEventObserver().load(std::memory_order_acquire);
  if (observer != nullptr) observer->contactsWithdrawn(deviceId, timestamp, verdicts);
}

// Sets the observer (none: clears it), publishing everything written before.
inline void setTouchEventObserver(TouchEventObserver* observer) {
  touchEventObserver().store(observer, std::memory_order_release);
}

}  // namespace tavrin
