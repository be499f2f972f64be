#pragma once

#include <atomic>

#include "Platform/Dispatch.h"

#include "Tavrin/touch/TouchEvent.h"

namespace tavrin {

// What the touch input hands the touch viewer: each touch event while the viewer is on. Called on
// the main thread.
class TouchViewer {
 public:
  virtual ~TouchViewer() = default;
  virtual void showTouches(const TouchEvent& touchEvent) = 0;
};

// The process-wide switch of the touch viewer, read on every event and frame.
inline std::atomic<bool>& viewerActive() {
  static std::atomic<bool> active{false};
  return active;
}

// While the viewer is on, hands it the event on the main thread and waits until it has been
// handled; called on the main thread itself, directly (a hop would wait for itself).
inline void showTouchesOnMain(TouchViewer& viewer, const TouchEvent& touchEvent,
                              platform::Dispatch& dispatch) {
  if (!viewerActive().load(std::memory_order_relaxed)) return;
  if (dispatch.isMainThread()) {
    viewer.showTouches(touchEvent);
  } else {
    dispatch.mainQueue().sync([&viewer, &touchEvent] { viewer.showTouches(touchEvent); });
  }
}

}  // namespace tavrin
