#pragma once

#include "Platform/sim/SimRecorder.h"
#include "Tavrin/touch/TouchEventObserver.h"

namespace tavrin {

// Prints every touch event the trackers produce as a `touchEvent` record. Installs itself as the
// process's touch-event observer for its lifetime.
class TouchEventRecorder : public TouchEventObserver {
 public:
  explicit TouchEventRecorder(sim::SimRecorder& recorder);
  ~TouchEventRecorder() override;
  TouchEventRecorder(const TouchEventRecorder&) = delete;
  TouchEventRecorder& operator=(const TouchEventRecorder&) = delete;

  void touchEventProduced(const TouchEvent& touchEvent) override;

  // The record's value: touches sorted by id (then string id), floats in their shortest form.
  static sim::Json record(const TouchEvent& touchEvent);

 private:
  sim::SimRecorder& recorder_;
};

}  // namespace tavrin
