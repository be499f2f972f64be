#pragma once

#include <optional>

namespace tavrin {

// The severity of a log message. Comparisons use the integer values.
enum class Level : int { verbose = 0, debug = 1, info = 2, warning = 3, error = 4 };

// The level with the given integer value; none for any other integer.
std::optional<Level> levelFromValue(int value);

int levelValue(Level level);

}  // namespace tavrin
