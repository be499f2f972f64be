#pragma once

#include "Platform/sim/SimRecorder.h"
#include "Tavrin/touch/TouchEventObserver.h"

namespace tavrin {

// Prints every touch event the trackers produce as a `touchEvent` record, and every frame whose
// contacts were all withdrawn as a `touchesWithdrawn` record. Installs itself as the
// process's touch-event observer for its lifetime.
class TouchEventRecorder : public TouchEventObserver {
 public:
  explicit TouchEventRecorder(sim::SimRecorder& recorder);
  ~TouchEventRecorder() override;
  TouchEventRecorder(const TouchEventRecorder&) = delete;
  TouchEventRecorder& operator=(const TouchEventRecorder&) = delete;

  void touchEventProduced(const TouchEvent& touchEvent) override;
  // Printed as a `touchesWithdrawn` record.
  void contactsWithdrawn(std::int64_t deviceId, double timestamp,
                         const ContactVerdicts& verdicts) override;

  // The record's value: touches sorted by id (then string id), floats in their shortest form.
  static sim::Json record(const TouchEvent& touchEvent);
  // Every contact of the frame in the producer's order: its sizes and pressure (`withSizes`) and
  // what became of it ("touch", or why it was withdrawn).
  static sim::Json contactsRecord(const ContactVerdicts& verdicts, bool withSizes);

 private:
  sim::SimRecorder& recorder_;
};

}  // namespace tavrin
