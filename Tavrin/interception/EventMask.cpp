/*
 * Builds the tap's event mask from the current settings: the four button events as a base, then
 * gesture, pressure, drag and motion bits as the chosen features need them.
 */
#include "Tavrin/interception/EventMask.h"

#include "Tavrin/settings/SettingsCatalogue.h"

namespace tavrin {

std::uint64_t EventMask::computeMask() {
  if (!usePrivateFramework_) usePrivateFramework_ = settings_.usePrivateFramework.enabled();
  const SettingsCatalogue& s = settings_;
  const bool modifierClick = s.modifierMiddle.value() >= 1;
  if (s.enabledGestures().empty() && !modifierClick) return 0;

  std::uint64_t mask = leftMouseDown | leftMouseUp | rightMouseDown | rightMouseUp;
  const bool trackpadGesture = s.trackpadThreeClick.enabled() || s.trackpadThreeTap.enabled() ||
                               s.trackpadFourTap.enabled() || s.trackpadOneForce.enabled();
  if (!*usePrivateFramework_ && trackpadGesture) mask |= gesture;
  // The gesture bit is set here even with the private framework on.
  if (s.trackpadOneForce.enabled()) mask |= pressure | gesture;
  if (s.mouseOneCenter.enabled() || s.mouseTwoClick.enabled() || s.mouseThreeClick.enabled() ||
      modifierClick) {
    mask |= leftMouseDragged;
  }
  // Motion serves pan mode, which turns moves into middle drags, so all three settings must be on.
  if (s.trackpadThreeClick.enabled() && s.cadTrackpadPan.enabled() &&
      s.generateTrackpadDragEvents.enabled()) {
    mask |= mouseMoved;
  }
  return mask;
}

}  // namespace tavrin
