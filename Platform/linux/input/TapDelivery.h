#pragma once

#include <cstdint>

#include "Platform/EventRecord.h"

namespace tavrin::linux_os {

class EvdevSink;

// What a device's tap asks of the event services while it handles a frame, on the input thread
// with the delivery lock held.
class TapDelivery {
 public:
  virtual ~TapDelivery() = default;
  // The union of the masks of the taps that would receive an event now; 0 when none.
  virtual std::uint64_t liveMask() const = 0;
  // Passes the event through the live taps of its type, which may change it in place; false when
  // one dropped it.
  virtual bool deliver(platform::EventRecord& event) = 0;
  // The pointer for buttons a clone cannot send; null when it could not be made.
  virtual EvdevSink* virtualPointer() = 0;
  // The last known pointer position and the modifier keys, read without allocating.
  virtual platform::EventLocation lastPointerLocation() const = 0;
  virtual platform::EventFlags eventFlags() const = 0;
  // A press was posted while this frame was handled (the taps answered it with a click of their
  // own) and waits to go out after it.
  virtual bool pressPostedMeanwhile() const = 0;
};

}  // namespace tavrin::linux_os
