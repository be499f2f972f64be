#pragma once

#include "Platform/Cursors.h"

namespace tavrin {

class CursorUtil {
 public:
  // True when the cursor the system shows now has the pointing hand's hot spot; false when no
  // current cursor can be read.
  static bool isPointingHand(const platform::Cursors& cursors);
};

}  // namespace tavrin
