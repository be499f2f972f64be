#pragma once

#include <string>

namespace tavrin::platform {

// The login-item service: helper applications the system starts at login.
class LoginItems {
 public:
  virtual ~LoginItems() = default;
  // Registers (enabled) or unregisters the helper with that bundle identifier; false on failure.
  virtual bool SMLoginItemSetEnabled(const std::string& bundleId, bool enabled) = 0;
};

}  // namespace tavrin::platform
