#pragma once

#include <unicode/smpdtfmt.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "Logging/Level.h"
#include "Platform/Platform.h"

namespace tavrin {

// One text per level: the level words of token L and the level marks of token C.
struct LevelTexts {
  std::string verbose;
  std::string debug;
  std::string info;
  std::string warning;
  std::string error;

  const std::string& at(Level level) const;
  std::string& at(Level level);
};

// The base of every log destination: it turns a message into one line with its format string.
// Everything a destination does with a message runs on its own serial queue, one message at a
// time; the fields are set by the owner (or a destination kind's constructor) before the
// destination is attached and are only read afterwards.
class BaseDestination {
 public:
  // The ports are taken from the given platform, the installed one by default.
  explicit BaseDestination(platform::Platform& platform = platform::currentPlatform());
  virtual ~BaseDestination();
  BaseDestination(const BaseDestination&) = delete;
  BaseDestination& operator=(const BaseDestination&) = delete;

  // A fixed value per destination kind.
  virtual std::size_t hashValue() const { return 0; }

  // Formats one message and writes it; the base version only formats. Runs on `queue()`.
  virtual std::optional<std::string> deliver(Level level, const std::string& message,
                                             const std::string& thread, const std::string& file,
                                             const std::string& function, int line,
                                             const std::optional<std::string>& context);

  // One line of the format language; may switch `formatter` to UTC (token Z). Runs on `queue()`.
  std::string formatLine(const std::string& format, Level level, const std::string& message,
                         const std::string& thread, const std::string& file,
                         const std::string& function, int line,
                         const std::optional<std::string>& context);

  platform::DispatchQueue& queue() { return *queue_; }

  std::string format = "$DHH:mm:ss.SSS$d $C$L$c $N.$F:$l - $M";
  bool asynchronously = true;
  Level minLevel = Level::verbose;
  LevelTexts levelString{"VERBOSE", "DEBUG", "INFO", "WARNING", "ERROR"};
  LevelTexts levelColor;
  std::string reset;
  std::string escape;
  // en_US_POSIX, in the user's time zone until a Z token switches it to UTC. Null only when the
  // date library could not make one; date tokens then write nothing.
  std::unique_ptr<icu::SimpleDateFormat> formatter;
  // Wall-clock seconds since 1970 when the destination was made; the origin of token U.
  const double startDate;

 protected:
  platform::Platform& platform() { return platform_; }

 private:
  void appendPiece(std::string& out, std::string_view piece, Level level,
                   const std::string& message, const std::string& thread, const std::string& file,
                   const std::string& function, int line,
                   const std::optional<std::string>& context);
  std::string formattedNow(std::string_view pattern);
  std::string elapsedText() const;

  platform::Platform& platform_;
  std::unique_ptr<platform::DispatchQueue> queue_;
};

}  // namespace tavrin
