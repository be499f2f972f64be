#pragma once

#include <string_view>

namespace tavrin::platform {

enum class SystemLogLevel { debug, info, error };

inline const char* toString(SystemLogLevel level) {
  switch (level) {
    case SystemLogLevel::debug:
      return "debug";
    case SystemLogLevel::info:
      return "info";
    case SystemLogLevel::error:
      return "error";
  }
  return "?";
}

// The operating system's unified log.
class SystemLog {
 public:
  virtual ~SystemLog() = default;
  virtual void write(SystemLogLevel level, std::string_view text) = 0;
};

// The process's own text outputs: standard output and the console line (standard error).
class ConsoleOutput {
 public:
  virtual ~ConsoleOutput() = default;
  // Writes the text and a line break to standard output.
  virtual void printLine(std::string_view text) = 0;
  // Writes one console line (standard error), the way the platform's console logging does.
  virtual void consoleLine(std::string_view text) = 0;
};

}  // namespace tavrin::platform
