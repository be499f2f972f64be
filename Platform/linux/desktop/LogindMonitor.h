#pragma once

#include <sys/types.h>
#include <systemd/sd-bus.h>

#include <functional>
#include <optional>
#include <string>

#include "Platform/linux/desktop/BusLoop.h"

namespace tavrin::linux_os {

// The login manager's word on sleep and on this session (org.freedesktop.login1 on the system
// bus): PrepareForSleep(false), sent after resume, is a wake; the session's Active property
// turning from anything else to true (a switch back to this session, an unlock of the seat) is
// the session becoming active. The session is the one holding this process
// (GetSessionByPID), else the one named by $XDG_SESSION_ID. Handlers run on the bus thread.
class LogindMonitor {
 public:
  struct Handlers {
    std::function<void()> didWake;
    std::function<void()> sessionDidBecomeActive;
  };

  // `bus` is owned from here on (none: nothing is ever reported).
  LogindMonitor(sd_bus* bus, Handlers handlers, pid_t process);
  ~LogindMonitor();
  LogindMonitor(const LogindMonitor&) = delete;
  LogindMonitor& operator=(const LogindMonitor&) = delete;

  // The session's object path; none when no session was found (then only wakes are reported).
  std::optional<std::string> sessionPath() const { return sessionPath_; }

 private:
  static int prepareForSleep(sd_bus_message* message, void* context, sd_bus_error*);
  static int propertiesChanged(sd_bus_message* message, void* context, sd_bus_error*);
  void activeIs(bool active);  // bus thread

  Handlers handlers_;
  std::optional<std::string> sessionPath_;  // set before the loop delivers anything
  std::optional<bool> active_;              // bus thread only
  sd_bus_slot* sleepMatch_ = nullptr;       // bus thread only
  sd_bus_slot* sessionMatch_ = nullptr;     // bus thread only
  BusLoop loop_;                            // last: its thread stops first
};

}  // namespace tavrin::linux_os
