/*
 * Declares a system log that forwards entries to a recorder, held by reference, which must
 * therefore outlive the log.
 */
#pragma once

#include "Platform/SystemLog.h"
#include "Platform/sim/SimRecorder.h"

namespace tavrin::sim {

// Unified-log entries print `syslog` records.
class SimSystemLog : public platform::SystemLog {
 public:
  explicit SimSystemLog(SimRecorder& recorder) : recorder_(recorder) {}
  void write(platform::SystemLogLevel level, std::string_view text) override;

 private:
  SimRecorder& recorder_;
};

}  // namespace tavrin::sim
