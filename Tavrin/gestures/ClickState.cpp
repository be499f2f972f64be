/*
 * Builds a one-line text from a click state, its parts in a fixed order; an initial state gives
 * "{}".
 */
#include "Tavrin/gestures/ClickState.h"

#include <cstdio>

namespace tavrin {

std::string toString(const ClickState& state) {
  std::string out = "{";
  auto add = [&out](const std::string& part) {
    if (out.size() > 1) out += ' ';
    out += part;
  };
  if (state.stopNextMouseDown) add("down");
  if (state.gestureEngaged) add("engaged");
  if (state.stopNextMouseUp) add("up");
  if (state.disregardMiddle) add("pan");
  if (state.mouseDownTimeStamp) {
    char text[40];
    // Seventeen significant digits let the double be read back exactly, and the longest such
    // number, 24 characters, fits the buffer with its prefix.
    std::snprintf(text, sizeof text, "t=%.17g", *state.mouseDownTimeStamp);
    add(text);
  }
  if (state.upFlags) {
    char text[40];
    std::snprintf(text, sizeof text, "upFlags=0x%llx",
                  static_cast<unsigned long long>(state.upFlags->bits()));
    add(text);
  }
  if (state.touchDevice) add("touches=" + std::to_string(*state.touchDevice));
  return out + "}";
}

}  // namespace tavrin
