#pragma once

#include "Platform/EventServices.h"
#include "Tavrin/touch/TouchEvent.h"

namespace tavrin {

// The answer of both tap recognizers to a finished tap: one middle press and release at the
// pointer.
class TapClick {
 public:
  // The modifier flags the click carries: those of the gesture event the touches came from when
  // it has an event record, else the keys held now.
  static platform::EventFlags flagsFor(const TouchEvent& end, platform::EventServices& events);
  // Posts the click through the process's click synthesiser.
  static void post(const TouchEvent& end, platform::EventServices& events);
};

}  // namespace tavrin
