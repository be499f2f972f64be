#pragma once

#include "Platform/Cursors.h"

namespace tavrin::sim {

// The trace's `cursor` input: the arrow (the start), the pointing hand, or none readable.
class SimCursors : public platform::Cursors {
 public:
  static constexpr platform::CursorHotSpot kArrow{4, 4};
  static constexpr platform::CursorHotSpot kPointingHand{5, 0};

  std::optional<platform::CursorHotSpot> currentSystemCursorHotSpot() const override {
    return current_;
  }
  platform::CursorHotSpot pointingHandCursorHotSpot() const override { return kPointingHand; }
  void setCurrent(std::optional<platform::CursorHotSpot> current) { current_ = current; }

 private:
  std::optional<platform::CursorHotSpot> current_ = kArrow;
};

}  // namespace tavrin::sim
