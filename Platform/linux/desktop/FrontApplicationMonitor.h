#pragma once

#include <functional>
#include <optional>

#include "Platform/Workspace.h"

namespace tavrin::linux_os {

// What follows the application in front of a desktop for the workspace: an X11 window manager's
// active window, or a Wayland compositor's activated toplevel. Each monitor runs its change
// handler on a thread of its own when another application comes to the front.
class FrontApplicationMonitor {
 public:
  using ChangeHandler = std::function<void(const platform::RunningApplication&)>;

  virtual ~FrontApplicationMonitor() = default;

  // The application in front; none while nothing is.
  virtual std::optional<platform::RunningApplication> front() const = 0;
};

}  // namespace tavrin::linux_os
