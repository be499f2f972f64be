#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace tavrin::platform {

// Notifications between processes: a name and an optional object text.
class DistributedNotificationCenter {
 public:
  using Handler =
      std::function<void(const std::string& name, const std::optional<std::string>& object)>;
  using Token = std::uint64_t;

  virtual ~DistributedNotificationCenter() = default;
  virtual void post(const std::string& name, const std::optional<std::string>& object) = 0;
  // With an object, only posts carrying exactly that object reach the handler.
  virtual Token subscribe(const std::string& name, const std::optional<std::string>& object,
                          Handler handler) = 0;
  virtual void unsubscribe(Token token) = 0;
};

}  // namespace tavrin::platform
