#pragma once

#include <string>

namespace tavrin::inputd {

// The service's log: one line a message on standard error, with the syslog priority in front
// ("<4>"), which the journal reads as the message's level when systemd runs the service.
class ServiceLog {
 public:
  enum class Level { error = 3, warning = 4, notice = 5, info = 6 };
  void write(Level level, const std::string& text);
};

}  // namespace tavrin::inputd
