#pragma once

#include <cstdint>

#include "Platform/EventRecord.h"

namespace tavrin::platform {

// The window system's view of an event (what `eventWithCGEvent:` gives). Its properties are
// read from its own copy of the event, so a window event kept inside a touch event stays valid
// after the tap callback returns. Changes in place (`setType`, `setIntegerValueField`,
// `setFlags`) also reach the stream's event the view was made from, while the view is that
// original; a copy is detached and changes only itself. `eventRecord()` is absent for a window
// event that was not made from an event of the stream. A plain value, allocation-free for up to
// 16 touches.
class WindowEvent {
 public:
  // The view of an event of the stream while it is being handled; changes in place reach
  // `record`, which must outlive the view.
  static WindowEvent viewOf(EventRecord& record) { return WindowEvent(record, &record); }
  // A detached view of a copy of an event of the stream.
  static WindowEvent fromEventRecord(const EventRecord& record) {
    return WindowEvent(record, true);
  }
  // A window event with these properties and no underlying event record.
  static WindowEvent withoutEventRecord(const EventRecord& properties) {
    return WindowEvent(properties, false);
  }

  WindowEvent(const WindowEvent& other)
      : data_(other.data_), hasEventRecord_(other.hasEventRecord_) {}
  WindowEvent& operator=(const WindowEvent& other) {
    data_ = other.data_;
    hasEventRecord_ = other.hasEventRecord_;
    source_ = nullptr;
    return *this;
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

  // Changes of the underlying event record; nothing happens when there is none.
  void setType(EventType type) {
    change([type](EventRecord& r) { r.type = type; });
  }
  void setIntegerValueField(EventField field, std::int64_t value) {
    change([field, value](EventRecord& r) { r.setIntegerValueField(field, value); });
  }
  void setFlags(EventFlags flags) {
    change([flags](EventRecord& r) { r.flags = flags; });
  }

 private:
  WindowEvent(const EventRecord& data, bool hasEventRecord)
      : data_(data), hasEventRecord_(hasEventRecord) {}
  WindowEvent(const EventRecord& data, EventRecord* source)
      : data_(data), hasEventRecord_(true), source_(source) {}

  template <class Change>
  void change(const Change& apply) {
    if (!hasEventRecord_) return;
    apply(data_);
    if (source_ != nullptr) apply(*source_);
  }

  EventRecord data_;
  bool hasEventRecord_;
  EventRecord* source_ = nullptr;  // the stream's event, only in the original view
};

}  // namespace tavrin::platform
