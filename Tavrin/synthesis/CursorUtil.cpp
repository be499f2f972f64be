/*
 * Recognises the pointing hand by comparing hot spots, so another cursor with the same hot spot
 * also matches.
 */
#include "Tavrin/synthesis/CursorUtil.h"

namespace tavrin {

bool CursorUtil::isPointingHand(const platform::Cursors& cursors) {
  const auto current = cursors.currentSystemCursorHotSpot();
  return current && *current == cursors.pointingHandCursorHotSpot();
}

}  // namespace tavrin
