#pragma once

#include <atomic>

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

}  // namespace tavrin
