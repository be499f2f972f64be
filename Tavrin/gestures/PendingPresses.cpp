/*
 * Keeps the mouse presses whose release still needs handling, each with what it owes. The entries
 * lie packed at the front of a fixed array in no lasting order, and the queries scan them all.
 * Nothing here locks or posts, so callers must serialize access and act on the answers themselves.
 */
#include "Tavrin/gestures/PendingPresses.h"

namespace tavrin {

// Skips entries already released, which may share device and button with a newer press. A later
// `add` or `erase` can put another press behind the returned pointer.
PendingPresses::Press* PendingPresses::find(std::int64_t device, int button) {
  for (Press& press : *this) {
    if (press.physicalDown && press.device == device && press.button == button) return &press;
  }
  return nullptr;
}

void PendingPresses::add(const Press& press) {
  if (size_ == kCapacity) {
    // When full, the first `swallowRelease` entry goes, whatever its age; otherwise the earliest
    // `pressedAt`, so of 5.0, 3.0 and 4.0 the 3.0.
    Press* makesWay = begin();
    for (Press& held : *this) {
      if (held.owes == Owes::swallowRelease) {
        makesWay = &held;
        break;
      }
      if (held.pressedAt < makesWay->pressedAt) makesWay = &held;
    }
    erase(makesWay);
  }
  presses_[size_++] = press;
}

// `press` must point at a held entry. The last one fills the gap: erasing A from A, B, C leaves C,
// B, so a loop must look at the same place again.
void PendingPresses::erase(Press* press) {
  *press = presses_[size_ - 1];
  --size_;
}

bool PendingPresses::anyDue() const {
  for (const Press& press : *this) {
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

// Unlike `holdsMiddleOf`, this also counts entries no longer physically down.
bool PendingPresses::swallowsReleaseOf(std::int64_t device) const {
  for (const Press& press : *this) {
    if (press.device == device && press.owes == Owes::swallowRelease) return true;
  }
  return false;
}

void PendingPresses::holdForPan() {
  for (Press& press : *this) {
    if (press.physicalDown && press.owes == Owes::middleRelease) press.owes = Owes::heldByPan;
  }
}

std::size_t PendingPresses::heldByPan() const {
  std::size_t held = 0;
  for (const Press& press : *this) held += press.owes == Owes::heldByPan ? 1 : 0;
  return held;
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

// Gives for example "{7/2 middleRelease released, 8/0 swallowRelease}", and "{}" when empty.
std::string toString(const PendingPresses& presses) {
  std::string out = "{";
  for (const PendingPresses::Press& press : presses) {
    if (out.size() > 1) out += ", ";
    out += std::to_string(press.device) + "/" + std::to_string(press.button) + " " +
           toString(press.owes);
    if (!press.physicalDown) out += " released";
    if (press.armed) out += " armed by " + std::to_string(press.touchDevice);
  }
  return out + "}";
}

}  // namespace tavrin
