#pragma once

#include <cstdint>
#include <optional>

#include "Tavrin/gestures/ClickRecognizer.h"
#include "Tavrin/touch/TouchEvent.h"

namespace tavrin {

// Arms the shared click state from the fingers resting on a multi-touch mouse: one finger in the
// centre zone (`mouseOneCenter`), two fingers, optionally both on the right part
// (`mouseTwoClick`, `mouseTwoClickSide`), or three fingers (`mouseThreeClick`). The press and
// release are judged by the `ClickRecognizer` as for the trackpad. The mouse registrar owns one.
//
// The centre zone and the two-finger side range are one set for the process: they follow the
// system's mouse button settings and this application's, through `refreshCenterZone`.
//
// Threads: `processTouchEvent` runs on the contact-frame thread, `refreshCenterZone` on the main
// thread, `touchesLost` on either or on the device queue. Each zone bound is one atomic float; the
// side range's two bounds travel together in one atomic word, so a frame never sees the bounds of
// two different ranges. The click state is changed under the recognizer's lock.
class MouseClickSupport {
 public:
  static constexpr float kDefaultCenterMinX = 0.34f;
  static constexpr float kDefaultCenterMaxX = 0.55f;
  static constexpr float kWideCenterMaxX = 0.66f;

  // A closed range of x positions.
  struct SideRange {
    float lower;
    float upper;
    bool contains(float x) const { return lower <= x && x <= upper; }
  };

  // Stores the recognizer and refreshes the centre zone.
  explicit MouseClickSupport(ClickRecognizer& clickRecognizer);

  // Every mouse touch event while one of the mouse click gestures is on.
  void processTouchEvent(const TouchEvent& event);
  // The mouse's touches will report no end (filtered away, withheld, the mouse gone): as their
  // lift.
  void touchesLost(std::int64_t deviceId);

  // Recomputes the zone (and, by the button mode, the side range) from the system mouse settings
  // and this application's, then posts "refreshOneCenter".
  void refreshCenterZone();

  // Exclusive x bounds; the y bounds apply when set (greater than 0), inclusive.
  bool isInCenterZone(float x, float y) const;

  // The process-wide values, for the touch viewer.
  static float centerZoneMinX();
  static float centerZoneMaxX();
  // Made from `mouseTwoSideBound` on first use.
  SideRange twoFingerSideRange() const;

  // Puts the process-wide values back to their initial state (zone 0.34-0.55, side range not yet
  // made). For tests only, while no other thread uses them.
  static void resetForTesting();

 private:
  float sideBound() const;

  ClickRecognizer& clickRecognizer_;
  std::optional<ClickRecognizer::HandedOver> lastHandedOver_;  // the contact-frame thread's
};

}  // namespace tavrin
