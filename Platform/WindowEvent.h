#pragma once

#include <cstdint>

#include "Platform/EventRecord.h"

namespace tavrin::platform {

// The window system's read-only view of an event (what `eventWithCGEvent:` gives). It keeps its
// data in one event record, so wrapping copies no touch twice; `eventRecord()` is absent for a
// window event that was not made from an event of the stream. A plain value, allocation-free
// for up to 16 touches.
class WindowEvent {
 public:
  // The view of an event of the stream; `eventRecord()` then returns that event.
  static WindowEvent fromEventRecord(const EventRecord& record) {
    return WindowEvent(record, true);
  }
  // A window event with these properties and no underlying event record.
  static WindowEvent withoutEventRecord(const EventRecord& properties) {
    return WindowEvent(properties, false);
  }

  EventType type() const { return data_.type; }
  std::int16_t subtype() const { return data_.subtype; }
  double timestamp() const { return data_.timestamp; }
  std::int64_t deviceID() const { return data_.deviceId; }
  EventFlags modifierFlags() const { return data_.flags; }
  std::int64_t stage() const { return data_.pressureStage; }
  double pressure() const { return data_.pressure; }
  const PlatformTouchList& allTouches() const { return data_.touches; }
  // The underlying event record; nullptr when there is none.
  const EventRecord* eventRecord() const { return hasEventRecord_ ? &data_ : nullptr; }

 private:
  WindowEvent(const EventRecord& data, bool hasEventRecord)
      : data_(data), hasEventRecord_(hasEventRecord) {}

  EventRecord data_;
  bool hasEventRecord_;
};

}  // namespace tavrin::platform
