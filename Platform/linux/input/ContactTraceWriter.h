#pragma once

#include <linux/input.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "Platform/MTTouch.h"
#include "Platform/linux/input/EvdevDeviceInfo.h"
#include "Platform/linux/input/TouchDeviceTraits.h"

namespace tavrin::linux_os {

// Writes a device's contact frames as a trace for the simulated machine, so that a user can
// attach their own device's behaviour to a bug report and anyone can replay it with tavrin-sim:
// a prologue (settings, trust, the device as `mtDevice` and `hidArrive` lines, launch), then one
// `frame` line per contact frame and a `mouse` line per physical button change, from 1.5 s on,
// in the device's own time steps (the first frame at 1.5 s). Registration on the simulated
// machine takes one second after the device is seen, so the frames find it ready.
class ContactTraceWriter {
 public:
  // `settings`: keys switched on in the prologue besides "usePrivateFramework" (which makes the
  // machine read trackpads as contact frames), such as "trackpadThreeTap".
  ContactTraceWriter(std::ostream& out, const EvdevDeviceInfo& info,
                     const TouchDeviceTraits& traits, const std::vector<std::string>& settings,
                     const std::string& comment);

  // One frame: its contacts and its time on the device's clock.
  void frame(std::span<const platform::MTTouch> contacts, double timestamp);
  // The raw events of one batch: button presses and releases become `mouse` lines (the middle
  // button's as other-button presses); on a pad with per-contact pressure, a `pressure` line
  // follows each change of the pressure or its stage while the left button is down, and one of
  // stage 0 its release, as the pad's pressure events would come.
  void batch(std::span<const input_event> events);

  std::uint64_t deviceId() const { return deviceId_; }
  int framesWritten() const { return framesWritten_; }

 private:
  double traceTime(double timestamp);
  void writePressure(double t, bool released);

  std::ostream& out_;
  std::uint64_t deviceId_;
  std::string deviceText_;
  std::optional<double> origin_;
  double lastTime_ = 1.5;
  int framesWritten_ = 0;
  bool reportsPressure_;
  bool leftDown_ = false;
  float framePressure_ = 0;  // the firmest contact's share of the pressure range, last frame
  float writtenPressure_ = -1;
  std::int64_t pressureStage_ = 0;
};

}  // namespace tavrin::linux_os
