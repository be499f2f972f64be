/*
 * Maps integers to levels case by case instead of by a cast, so a number without an enumerator
 * cannot become a Level; a new level needs its own case.
 */
#include "Logging/Level.h"

namespace tavrin {

std::optional<Level> levelFromValue(int value) {
  switch (value) {
    case 0:
      return Level::verbose;
    case 1:
      return Level::debug;
    case 2:
      return Level::info;
    case 3:
      return Level::warning;
    case 4:
      return Level::error;
    default:
      return std::nullopt;
  }
}

int levelValue(Level level) {
  return static_cast<int>(level);
}

}  // namespace tavrin
