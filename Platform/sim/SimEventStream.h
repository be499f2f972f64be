#pragma once

#include <deque>
#include <optional>

#include "Platform/EventServices.h"
#include "Platform/sim/SimRecorder.h"

namespace tavrin::sim {

// The login session's event stream. An event entering it reaches the front application, which
// prints a `deliver` record. An event posted while another one is being handled enters after that
// one has left (posted events queue in FIFO order), with the timestamp "now" and device id 0.
// Every mouse event that enters moves the pointer.
class SimEventStream : public platform::EventServices {
 public:
  SimEventStream(SimRecorder& recorder, const SimScheduler& scheduler)
      : recorder_(recorder), scheduler_(scheduler) {}

  platform::EventSource CGEventSourceCreate(std::int32_t stateId) override { return {stateId}; }
  std::optional<platform::EventLocation> currentPointerLocation(
      const platform::EventSource& source) override;
  std::optional<platform::EventRecord> CGEventCreateMouseEvent(
      const platform::EventSource& source, platform::EventType type,
      platform::EventLocation location, platform::MouseButton button) override;
  void CGEventPost(platform::EventTapLocation location,
                   const platform::EventRecord& event) override;
  platform::EventFlags currentModifierFlags() const override { return keys_; }

  // Trace inputs: a hardware event enters the stream; the pointer and keys change.
  void enterHardwareEvent(platform::EventRecord event);
  void setPointer(std::optional<platform::EventLocation> pointer);
  std::optional<platform::EventLocation> pointer() const { return pointer_; }
  // Where the pointer was last seen, also while it cannot be read.
  platform::EventLocation lastKnownPointer() const { return lastPointer_; }
  void setKeys(platform::EventFlags keys) { keys_ = keys; }
  // Test hook: the next mouse events cannot be made.
  void setEventCreationFails(bool fails) { creationFails_ = fails; }

 private:
  void enter(platform::EventRecord event, bool synthetic);
  void pass(platform::EventRecord& event, bool synthetic);
  void deliver(const platform::EventRecord& event, bool synthetic);

  SimRecorder& recorder_;
  const SimScheduler& scheduler_;
  // The last known pointer position; none while the trace makes it unreadable.
  std::optional<platform::EventLocation> pointer_ = platform::EventLocation{};
  platform::EventLocation lastPointer_{};
  platform::EventFlags keys_{};
  bool creationFails_ = false;
  bool handling_ = false;
  std::deque<platform::EventRecord> posted_;
};

}  // namespace tavrin::sim
