/*
 * Sends each formatted line to one of three outputs, picked by two flags. The base class makes the
 * text; deliver then chooses the output, and only the system log gets a severity and the bundle
 * prefix. That prefix is computed at construction and again by setBundleId, so writing a line just
 * joins two strings.
 */
#include "Logging/ConsoleDestination.h"

namespace tavrin {

ConsoleDestination::ConsoleDestination(platform::Platform& platform) : BaseDestination(platform) {
  // Without an identifier the prefix stays empty. bundleId_ is not filled here, only by
  // setBundleId.
  if (const auto own = platform.bundleInfo().bundleIdentifier(); own && !own->empty()) {
    loggableBundleId_ = loggableIdentifier(*own);
  }
  // In field order, verbose to error. The space in each mark separates it from the level word,
  // which follows directly in the default format.
  levelColor =
      LevelTexts{"\U0001F7EA ", "\U0001F7E9 ", "\U0001F7E6 ", "\U0001F7E8 ", "\U0001F7E5 "};
}

void ConsoleDestination::setBundleId(std::string bundleId) {
  bundleId_ = std::move(bundleId);
  loggableBundleId_ = loggableIdentifier(bundleId_);
}

std::string ConsoleDestination::loggableIdentifier(std::string_view bundleId) {
  std::string text(bundleId);
  for (char& c : text) {
    if (c == '.') c = '-';
  }
  // Added to an empty id too, which gives a single space.
  text += ' ';
  return text;
}

// Five levels share three severities, so a warning differs from an info entry only by its text.
platform::SystemLogLevel ConsoleDestination::systemLogLevel(Level level) {
  switch (level) {
    case Level::verbose:
    case Level::debug:
      return platform::SystemLogLevel::debug;
    case Level::info:
    case Level::warning:
      return platform::SystemLogLevel::info;
    case Level::error:
      return platform::SystemLogLevel::error;
  }
  return platform::SystemLogLevel::info;
}

std::optional<std::string> ConsoleDestination::deliver(Level level, const std::string& message,
                                                       const std::string& thread,
                                                       const std::string& file,
                                                       const std::string& function, int line,
                                                       const std::optional<std::string>& context) {
  std::optional<std::string> text =
      BaseDestination::deliver(level, message, thread, file, function, line, context);
  if (!text) return text;
  if (useMacConsole) {
    platform().systemLog().write(systemLogLevel(level), loggableBundleId_ + *text);
  } else if (useNSLog) {
    platform().console().consoleLine(*text);
  } else {
    platform().console().printLine(*text);
  }
  return text;
}

}  // namespace tavrin
