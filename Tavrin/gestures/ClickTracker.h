#pragma once

#include <optional>

#include "Platform/EventConstants.h"
#include "Platform/NotificationCenter.h"
#include "Platform/WindowEvent.h"

namespace tavrin {

// Announces human clicks ("humanClickDownUp") and right presses ("rightMouseDown") to the tap
// recognizers and the drag manager. It sees every press and release, synthesized ones included:
// a synthesized press and its release carry one timestamp and so never count as a human click.
//
// Threads: `track` runs on the event-tap thread only; `mouseDownTimeStamp_` is its own.
class ClickTracker {
 public:
  static constexpr double kHumanClickSeconds = 0.01;

  // Posts to the process's notification centre.
  ClickTracker();
  explicit ClickTracker(platform::NotificationCenter& notifications)
      : notifications_(notifications) {}

  // Types 1-4, before the click recognizer sees the same, unchanged event.
  void track(platform::EventType type, const platform::WindowEvent& event);

  std::optional<double> mouseDownTimeStamp() const { return mouseDownTimeStamp_; }

 private:
  platform::NotificationCenter& notifications_;
  std::optional<double> mouseDownTimeStamp_{};
};

}  // namespace tavrin
