#pragma once

#include <string>

namespace tavrin::platform {

class Clock {
 public:
  virtual ~Clock() = default;
  // Seconds since 1970-01-01T00:00:00Z.
  virtual double wallSeconds() const = 0;
  // Seconds since boot; the time base of event and frame timestamps.
  virtual double monotonicSeconds() const = 0;
  // The user's time zone as an IANA identifier ("UTC", "Europe/Berlin").
  virtual std::string timeZoneId() const = 0;
};

}  // namespace tavrin::platform
