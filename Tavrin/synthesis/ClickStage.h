#pragma once

namespace tavrin {

// Which half of a middle click is meant.
enum class ClickStage { down = 0, up = 1, downUp = 2 };

constexpr const char* toString(ClickStage stage) {
  switch (stage) {
    case ClickStage::down:
      return "down";
    case ClickStage::up:
      return "up";
    case ClickStage::downUp:
      return "downUp";
  }
  return "?";
}

}  // namespace tavrin
