#pragma once

#include <optional>

namespace tavrin::platform {

struct CursorHotSpot {
  double x = 0;
  double y = 0;
  friend bool operator==(const CursorHotSpot&, const CursorHotSpot&) = default;
};

// The system's cursors, as far as their hot spots tell them apart. A system that tells the
// pointing hand by its name instead reports the pointing hand's hot spot for every cursor so named.
class Cursors {
 public:
  virtual ~Cursors() = default;
  // The hot spot of the cursor the system shows now; none when it cannot be read.
  virtual std::optional<CursorHotSpot> currentSystemCursorHotSpot() const = 0;
  virtual CursorHotSpot pointingHandCursorHotSpot() const = 0;
};

}  // namespace tavrin::platform
