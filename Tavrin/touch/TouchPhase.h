#pragma once

#include <cstdint>
#include <initializer_list>

namespace tavrin {

// Touch phase values: the bits of the window system's touch phase, which the multitouch tracker
// synthesises too. Phases stay plain integers because other values reach `rawPhase` and the
// digests.
struct TouchPhase {
  static constexpr std::int64_t none = 0;  // suppressed in this frame
  static constexpr std::int64_t began = 1;
  static constexpr std::int64_t moved = 2;
  static constexpr std::int64_t stationary = 4;
  static constexpr std::int64_t ended = 8;
  static constexpr std::int64_t cancelled = 16;
};

// What one phase adds to a phase digest: one hexadecimal digit each for began, in contact
// (moved or stationary) and ended; anything else counts nothing.
constexpr std::int64_t phaseDigestTerm(std::int64_t phase) {
  switch (phase) {
    case TouchPhase::began:
      return 0x1;
    case TouchPhase::moved:
    case TouchPhase::stationary:
      return 0x10;
    case TouchPhase::ended:
      return 0x100;
    default:
      return 0;
  }
}

// The phase digest of a multiset of phases. Digits are not masked: 16 or more touches of one
// kind carry into the next digit.
template <class Range, class Phase>
std::int64_t phaseDigest(const Range& items, Phase phaseOf) {
  std::int64_t digest = 0;
  for (const auto& item : items) digest += phaseDigestTerm(phaseOf(item));
  return digest;
}

// Beginning or in contact (moved, stationary).
constexpr bool isInContact(std::int64_t phase) {
  return phase == TouchPhase::began || phase == TouchPhase::moved ||
         phase == TouchPhase::stationary;
}
// Ended or cancelled: a cancelled touch leaves the surface as an ended one does.
constexpr bool hasLeft(std::int64_t phase) {
  return phase == TouchPhase::ended || phase == TouchPhase::cancelled;
}

// A frame's digests and whether some touch is in contact or left, gathered while a tracker adds
// the frame's touches, in one pass. Whether a frame ends the gesture is counted from the touches,
// never read off a digest, whose digits carry past 15.
struct PhaseTally {
  std::int64_t phaseHex = 0;
  std::int64_t rawPhaseHex = 0;
  bool anyInContact = false;
  bool anyLeft = false;

  void addPhase(std::int64_t phase) {
    phaseHex += phaseDigestTerm(phase);
    anyInContact = anyInContact || isInContact(phase);
    anyLeft = anyLeft || hasLeft(phase);
  }
  void addRawPhase(std::int64_t rawPhase) { rawPhaseHex += phaseDigestTerm(rawPhase); }
};

constexpr std::int64_t phaseDigest(std::initializer_list<std::int64_t> phases) {
  std::int64_t digest = 0;
  for (std::int64_t phase : phases) digest += phaseDigestTerm(phase);
  return digest;
}

}  // namespace tavrin
