/*
 * Writes a trace as text lines, nearly all of them JSON objects with a time "t". The constructor
 * writes the prologue at time 0; after that, frame() adds one line per contact frame, and batch()
 * adds lines for button changes and the pressure that goes with them. Both take their times from
 * traceTime(), which sets the origin at the first timestamp it gets, from whichever method calls
 * first. frame() also leaves the firmest pressure in framePressure_, which batch() reads, so a
 * pressure line carries the value of the last frame() call.
 */
#include "Platform/linux/input/ContactTraceWriter.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "Platform/linux/input/EvdevContactAssembler.h"
#include "Platform/linux/input/PressureStages.h"

namespace tavrin::linux_os {

namespace {

constexpr double kFirstFrameTime = 1.5;

// The shortest text that reads back as the same float.
std::string number(float value) {
  // JSON has no form for infinity or NaN.
  if (!std::isfinite(value)) return "0";
  char buffer[32];
  // to_chars writes no terminating zero, so the string is cut at result.ptr.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

// Seconds, to the microsecond.
std::string seconds(double value) {
  // Trailing zeros go, then a bare point: 1.500000 becomes 1.5 and 2.000000 becomes 2.
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%.6f", value);
  std::string text(buffer);
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  return text;
}

std::string quoted(const std::string& text) {
  std::string result = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      result += '\\';
      result += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      result += escape;
    } else {
      result += c;
    }
  }
  return result + "\"";
}

// The id goes out as a quoted string because many JSON readers hold numbers as doubles, which are
// exact only up to 2^53.
std::string hexId(std::uint64_t id) {
  char buffer[24];
  std::snprintf(buffer, sizeof buffer, "\"0x%016llx\"", static_cast<unsigned long long>(id));
  return buffer;
}

}  // namespace

// deviceText_ is built from deviceId_, so deviceId_ has to stay declared before it in the class.
ContactTraceWriter::ContactTraceWriter(std::ostream& out, const EvdevDeviceInfo& info,
                                       const TouchDeviceTraits& traits,
                                       const std::vector<std::string>& settings,
                                       const std::string& comment)
    : out_(out),
      deviceId_(multitouchIdFor(traits)),
      deviceText_(hexId(deviceId_)),
      reportsPressure_(traits.kind == TouchDeviceKind::touchpad && info.hasAxis(ABS_MT_PRESSURE)) {
  out_ << "# " << comment << "\n";
  out_ << "{\"t\":0,\"defaults\":{\"usePrivateFramework\":true";
  for (const std::string& key : settings) out_ << "," << quoted(key) << ":true";
  out_ << "}}\n";
  out_ << "{\"t\":0,\"trusted\":true}\n";
  // The device is there before the application starts, as a device that was plugged in.
  const bool mouse = traits.kind == TouchDeviceKind::multitouchMouse;
  // Millimetres, by the same fallback rules the assembler applies to live frames; rounded to whole
  // ones below.
  const EvdevContactAssembler::Surface surface = EvdevContactAssembler::surfaceOf(info);
  out_ << "{\"t\":0,\"mtDevice\":{\"id\":" << deviceText_
       << ",\"family\":" << (mouse ? 112 : kFamilyTrackpad)
       << ",\"builtIn\":" << (traits.builtIn ? "true" : "false")
       << ",\"force\":" << (traits.forceSupported ? "true" : "false")
       << ",\"width\":" << std::lround(surface.width)
       << ",\"height\":" << std::lround(surface.height) << "}}\n";
  out_ << "{\"t\":0,\"hidArrive\":{\"locationId\":" << traits.locationId
       << ",\"vendorId\":" << info.vendor << ",\"productId\":" << info.product
       << ",\"product\":" << quoted(info.name)
       << ",\"forceSupported\":" << (traits.forceSupported ? "true" : "false") << "}}\n";
  out_ << "{\"t\":0,\"launch\":{}}\n";
}

// With an origin of 100.0, a timestamp of 100.25 gives 1.75; a later 100.2 would give 1.7 and is
// held at 1.75.
double ContactTraceWriter::traceTime(double timestamp) {
  if (!origin_) origin_ = timestamp;
  // Never backwards, as traces require, whatever the device's clock did.
  lastTime_ = std::max(lastTime_, kFirstFrameTime + (timestamp - *origin_));
  return lastTime_;
}

void ContactTraceWriter::frame(std::span<const platform::MTTouch> contacts, double timestamp) {
  const double t = traceTime(timestamp);
  out_ << "{\"t\":" << seconds(t) << ",\"frame\":{\"device\":" << deviceText_ << ",\"contacts\":[";
  bool first = true;
  framePressure_ = 0;
  for (const platform::MTTouch& c : contacts) {
    // The record of an ended contact still carries its last pressure, which must not count.
    if (c.stage != EvdevContactAssembler::kStageOutOfRange) {
      framePressure_ = std::max(framePressure_, c.zPressure);
    }
    // A contact's own timestamp is not held back as the frame's is: one that began before the
    // origin gets a time below 1.5.
    out_ << (first ? "" : ",") << "{\"pathIndex\":" << c.pathIndex << ",\"stage\":" << c.stage
         << ",\"x\":" << number(c.normalizedVector.position.x)
         << ",\"y\":" << number(c.normalizedVector.position.y)
         << ",\"vx\":" << number(c.normalizedVector.velocity.x)
         << ",\"vy\":" << number(c.normalizedVector.velocity.y)
         << ",\"absX\":" << number(c.absoluteVector.position.x)
         << ",\"absY\":" << number(c.absoluteVector.position.y)
         << ",\"zTotal\":" << number(c.zTotal) << ",\"majorAxis\":" << number(c.majorAxis)
         << ",\"minorAxis\":" << number(c.minorAxis)
         << ",\"timestamp\":" << seconds(kFirstFrameTime + (c.timestamp - *origin_)) << "}";
    first = false;
  }
  out_ << "]}}\n";
  ++framesWritten_;
}

void ContactTraceWriter::batch(std::span<const input_event> events) {
  double t = lastTime_;
  for (const input_event& event : events) {
    // Value 2 is the kernel's key repeat, not a new press.
    if (event.type != EV_KEY || event.value == 2) continue;
    const bool down = event.value != 0;
    const char* type = nullptr;
    if (event.code == BTN_LEFT) type = down ? "leftDown" : "leftUp";
    if (event.code == BTN_RIGHT) type = down ? "rightDown" : "rightUp";
    if (event.code == BTN_MIDDLE) type = down ? "otherDown" : "otherUp";
    if (type == nullptr) continue;
    t = traceTime(eventSeconds(event));
    out_ << "{\"t\":" << seconds(t) << ",\"mouse\":{\"type\":\"" << type << "\""
         << (event.code == BTN_MIDDLE ? ",\"button\":2" : "")
         << ",\"device\":" << (deviceId_ & 0xFFFFFFFF) << "}}\n";
    // The release is written here, straight after its mouse line; pressure while the button is
    // held follows once, after the whole batch.
    if (event.code == BTN_LEFT) {
      leftDown_ = down;
      if (!down) writePressure(t, true);
    }
  }
  if (leftDown_) writePressure(t, false);
}

void ContactTraceWriter::writePressure(double t, bool released) {
  if (!reportsPressure_) return;
  const float pressure = released ? 0.0f : framePressure_;
  const std::int64_t stage = nextPressureStage(pressureStage_, pressure, released);
  // writtenPressure_ starts at -1, a value no share takes, so the first press gets a line even at
  // pressure 0.
  if (stage == pressureStage_ && pressure == writtenPressure_) return;
  pressureStage_ = stage;
  writtenPressure_ = pressure;
  out_ << "{\"t\":" << seconds(t) << ",\"pressure\":{\"stage\":" << stage
       << ",\"pressure\":" << number(pressure) << ",\"device\":" << (deviceId_ & 0xFFFFFFFF)
       << "}}\n";
}

}  // namespace tavrin::linux_os
