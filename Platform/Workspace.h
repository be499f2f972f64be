#pragma once

#include <optional>
#include <string>

namespace tavrin::platform {

struct RunningApplication {
  std::optional<std::string> bundleIdentifier;
  std::optional<std::string> localizedName;
};

// The window system's workspace: the applications and what the user does with them.
class Workspace {
 public:
  virtual ~Workspace() = default;
  // The application in front; none when there is none.
  virtual std::optional<RunningApplication> frontmostApplication() const = 0;
};

}  // namespace tavrin::platform
