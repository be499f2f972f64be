/*
 * Turns a finished tap into one middle press and release, taking its modifier flags where possible
 * from the event behind the last touch frame.
 */
#include "Tavrin/gestures/TapClick.h"

#include "Tavrin/synthesis/Clicker.h"

namespace tavrin {

platform::EventFlags TapClick::flagsFor(const TouchEvent& end, platform::EventServices& events) {
  if (end.nsEvent) {
    if (const platform::EventRecord* record = end.nsEvent->eventRecord()) return record->flags;
  }
  return events.currentModifierFlags();
}

void TapClick::post(const TouchEvent& end, platform::EventServices& events) {
  Clicker::shared().postMiddleClick(ClickStage::downUp, flagsFor(end, events), false, 0, 0, true);
}

}  // namespace tavrin
