#pragma once

#include "Logging/BaseDestination.h"

namespace tavrin {

// Writes each line to the unified system log (`useMacConsole`), else to the console line
// (`useNSLog`), else to standard output. Level marks are coloured squares.
class ConsoleDestination : public BaseDestination {
 public:
  explicit ConsoleDestination(platform::Platform& platform = platform::currentPlatform());

  std::size_t hashValue() const override { return 1; }
  std::optional<std::string> deliver(Level level, const std::string& message,
                                     const std::string& thread, const std::string& file,
                                     const std::string& function, int line,
                                     const std::optional<std::string>& context) override;

  const std::string& bundleId() const { return bundleId_; }
  // Also recomputes `loggableBundleId`.
  void setBundleId(std::string bundleId);
  // The prefix of every unified-log entry.
  const std::string& loggableBundleId() const { return loggableBundleId_; }

  // "com.brackwell.Tavrin" gives "com-brackwell-Tavrin " (dots to dashes, one space appended).
  static std::string loggableIdentifier(std::string_view bundleId);
  static platform::SystemLogLevel systemLogLevel(Level level);

  bool useNSLog = false;
  bool useMacConsole = false;  // wins over useNSLog

 private:
  std::string bundleId_;
  std::string loggableBundleId_;
};

}  // namespace tavrin
