/*
 * Answers questions about the presses still on the books and moves them into and out of pan mode.
 * Nearly all of it is a linear scan that combines three facts of a press: what it owes, whether
 * its button is still down, and which touches armed it. `holdForPan` ties a press to one touch
 * device, and `panHolds` later looks for that tie. Nothing here locks.
 */
#include "Tavrin/gestures/PendingPresses.h"

namespace tavrin {

PendingPresses::Press* PendingPresses::find(std::int64_t device, int button) {
  for (Press& press : *this) {
    // A pan-held press whose button already went up is passed over, so a new press of the same
    // button is not mistaken for it.
    if (press.physicalDown && press.device == device && press.button == button) return &press;
  }
  return nullptr;
}

// Fills the gap with the last entry, so order is not kept and pointers to the last entry go stale.
// `press` must point into this list; a loop that erases must look at the same position again.
void PendingPresses::erase(Press* press) {
  *press = presses_.back();
  presses_.pop_back();
}

bool PendingPresses::anyDue() const {
  for (const Press& press : *this) {
    // With `swallowRelease` the outcome is already settled, so nothing is left to judge.
    if (press.physicalDown && press.owes != Owes::swallowRelease) return true;
  }
  return false;
}

bool PendingPresses::holdsMiddleOf(std::int64_t device) const {
  for (const Press& press : *this) {
    if (press.device == device && press.physicalDown &&
        (press.owes == Owes::middleRelease || press.owes == Owes::heldByPan)) {
      return true;
    }
  }
  return false;
}

bool PendingPresses::swallowsReleaseOf(std::int64_t device) const {
  for (const Press& press : *this) {
    if (press.device == device && press.owes == Owes::swallowRelease) return true;
  }
  return false;
}

bool PendingPresses::holdsForPan(std::int64_t touchDevice) const {
  for (const Press& press : *this) {
    if (!press.physicalDown || !belongsToTouches(press, touchDevice)) continue;
    // `judgedAtRelease` does not count: that press was swallowed and has no middle press to hold
    // yet.
    if (press.owes == Owes::middleRelease || press.owes == Owes::heldByPan ||
        press.owes == Owes::nothingInPan) {
      return true;
    }
  }
  return false;
}

bool PendingPresses::swallowsDragsOf(std::int64_t device) const {
  for (const Press& press : *this) {
    if (press.device != device || !press.physicalDown) continue;
    if (press.owes == Owes::swallowRelease || press.owes == Owes::judgedAtRelease ||
        press.owes == Owes::nothingInPan) {
      return true;
    }
  }
  return false;
}

void PendingPresses::holdForPan(std::int64_t touchDevice) {
  for (Press& press : *this) {
    if (press.physicalDown && press.owes == Owes::middleRelease &&
        belongsToTouches(press, touchDevice)) {
      // An unarmed press belongs to the touches of every device until now; once taken by device 3,
      // `belongsToTouches` is false for device 5.
      press.owes = Owes::heldByPan;
      // Only the lift of these touches ends the pan that holds it now.
      press.armed = true;
      press.touchDevice = touchDevice;
    }
  }
}

bool PendingPresses::panHolds(std::int64_t touchDevice) const {
  for (const Press& press : *this) {
    // `physicalDown` is not asked, since the hold outlasts the button's release.
    if (press.owes == Owes::heldByPan && press.touchDevice == touchDevice) return true;
  }
  return false;
}

const char* toString(PendingPresses::Owes owes) {
  switch (owes) {
    case PendingPresses::Owes::middleRelease:
      return "middleRelease";
    case PendingPresses::Owes::judgedAtRelease:
      return "judgedAtRelease";
    case PendingPresses::Owes::nothingInPan:
      return "nothingInPan";
    case PendingPresses::Owes::heldByPan:
      return "heldByPan";
    case PendingPresses::Owes::swallowRelease:
      return "swallowRelease";
  }
  return "?";
}

std::string toString(const PendingPresses& presses) {
  std::string out = "{";
  for (const PendingPresses::Press& press : presses) {
    // The opening brace makes the size 1, so the first entry gets no comma; an empty list gives
    // "{}".
    if (out.size() > 1) out += ", ";
    out += std::to_string(press.device) + "/" + std::to_string(press.button) + " " +
           toString(press.owes);
    if (!press.physicalDown) out += " released";
    if (press.armed) out += " armed by " + std::to_string(press.touchDevice);
  }
  return out + "}";
}

}  // namespace tavrin
