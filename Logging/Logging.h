#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Logging/BaseDestination.h"
#include "Logging/Level.h"

namespace tavrin {

// The process-wide logger: hands each message to every attached destination whose minimum level
// admits it. The message is a callback, evaluated at most once per message and only when some
// destination accepts it. Destinations are attached during start-up, before other threads log;
// the set is not locked and is read by every logging thread afterwards.
class Logging {
 public:
  using MessageCallback = std::function<std::string()>;

  Logging() = delete;

  // False, changing nothing, when that very object is already attached. The logger keeps the
  // destination for the rest of the process.
  static bool attachDestination(std::shared_ptr<BaseDestination> destination);

  // `function` is the caller's operation name; it is written as the text before its first "("
  // followed by "()" ("setLaunchOnLogin(enabled:)" and "setLaunchOnLogin" both give
  // "setLaunchOnLogin()").
  static void verbose(const MessageCallback& message, std::string_view file,
                      std::string_view function, int line,
                      std::optional<std::string> context = std::nullopt);
  static void debug(const MessageCallback& message, std::string_view file,
                    std::string_view function, int line,
                    std::optional<std::string> context = std::nullopt);
  static void info(const MessageCallback& message, std::string_view file, std::string_view function,
                   int line, std::optional<std::string> context = std::nullopt);
  static void warning(const MessageCallback& message, std::string_view file,
                      std::string_view function, int line,
                      std::optional<std::string> context = std::nullopt);
  static void error(const MessageCallback& message, std::string_view file,
                    std::string_view function, int line,
                    std::optional<std::string> context = std::nullopt);

  // Any thread. Formatting and writing run on each destination's queue; the caller waits only
  // for destinations whose `asynchronously` is false.
  static void dispatchMessage(Level level, const MessageCallback& message, std::string_view file,
                              std::string_view function, int line,
                              const std::optional<std::string>& context);

  // Waits until every attached destination has written what was handed to it so far. A program
  // calls it right before it ends the process, so that its last lines are not lost. Not from a
  // destination's own queue.
  static void flush();

  // The user's application-support directory; creates nothing.
  static std::optional<std::string> applicationSupportDirectory();

  // Test only: waits for each attached destination's queued work, then empties the set, so that
  // every test starts without destinations. Programs never detach.
  static void detachAllForTesting();
};

}  // namespace tavrin

// Logs with the caller's file, operation and line; the message expression is evaluated only when
// a destination accepts the message.
#define TAVRIN_LOG(level, message)                                                        \
  ::tavrin::Logging::dispatchMessage((level), [&]() -> std::string { return (message); }, \
                                     __FILE__, __func__, __LINE__, std::nullopt)
#define TAVRIN_LOG_VERBOSE(message) TAVRIN_LOG(::tavrin::Level::verbose, message)
#define TAVRIN_LOG_DEBUG(message) TAVRIN_LOG(::tavrin::Level::debug, message)
#define TAVRIN_LOG_INFO(message) TAVRIN_LOG(::tavrin::Level::info, message)
#define TAVRIN_LOG_WARNING(message) TAVRIN_LOG(::tavrin::Level::warning, message)
#define TAVRIN_LOG_ERROR(message) TAVRIN_LOG(::tavrin::Level::error, message)
