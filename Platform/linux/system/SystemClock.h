#pragma once

#include <string>

#include "Platform/Clock.h"

namespace tavrin::linux_os {

// The real clocks: CLOCK_REALTIME for wall time, CLOCK_MONOTONIC for event time. The time zone is
// looked up on every call: "$TZ" (without a leading ':'; a zoneinfo file path gives the name
// below "zoneinfo/"; an empty TZ means UTC, as the C library reads it), else the first line of
// /etc/timezone, else the name below "zoneinfo/" of the /etc/localtime link target, else "UTC".
// Stateless after construction; any thread.
class SystemClock : public platform::Clock {
 public:
  SystemClock() : SystemClock("/etc/timezone", "/etc/localtime") {}
  // Other files in place of /etc/timezone and /etc/localtime, for tests.
  SystemClock(std::string timezoneFile, std::string localtimeLink)
      : timezoneFile_(std::move(timezoneFile)), localtimeLink_(std::move(localtimeLink)) {}

  double wallSeconds() const override;
  double monotonicSeconds() const override;
  std::string timeZoneId() const override;

 private:
  std::string timezoneFile_;
  std::string localtimeLink_;
};

}  // namespace tavrin::linux_os
