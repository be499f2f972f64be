/*
 * Derives both clock readings from the scheduler's virtual time, so they advance only when the
 * scheduler's time does.
 */
#pragma once

#include "Platform/Clock.h"
#include "Platform/sim/SimScheduler.h"

namespace tavrin::sim {

// Wall-clock time is 2026-01-01T00:00:00Z plus the virtual time.
class SimClock : public platform::Clock {
 public:
  static constexpr double kBootWallSeconds = 1767225600.0;

  SimClock(const SimScheduler& scheduler, std::string timeZone)
      : scheduler_(scheduler), timeZone_(std::move(timeZone)) {}
  // At 90 virtual seconds this gives 1767225690.0; changing the time zone does not affect it.
  double wallSeconds() const override { return kBootWallSeconds + monotonicSeconds(); }
  double monotonicSeconds() const override { return nanosToSeconds(scheduler_.now()); }
  std::string timeZoneId() const override { return timeZone_; }
  void setTimeZone(std::string timeZone) { timeZone_ = std::move(timeZone); }

 private:
  const SimScheduler& scheduler_;
  std::string timeZone_;
};

}  // namespace tavrin::sim
