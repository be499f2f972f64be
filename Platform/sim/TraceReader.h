#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <map>
#include <optional>
#include <string>

#include "Platform/sim/SimRecorder.h"

namespace tavrin::sim {

// The latest virtual time a trace may name, in seconds: the clock counts nanoseconds in 64 bits.
constexpr double kLatestTraceSeconds = 9223372036.0;
// The most contacts one frame or gesture event may carry, as a device bounds what it tracks;
// every stage behind the reader then does bounded work per line.
constexpr std::size_t kMaxContactsPerFrame = 64;
// The highest mouse button number of the event services.
constexpr std::int64_t kMaxButton = 31;

// One input line of a trace, checked against the trace language: exactly one action with the
// fields its table allows, of the right types.
struct TraceLine {
  int lineNumber = 0;
  double t = 0.0;
  std::string action;
  Json value;
};

struct TraceError {
  int lineNumber = 0;
  std::string message;  // "line 12: `frame.contacts[2].stage` must be an integer"
};

// Reads a trace one line at a time, so that everything before a malformed line can run and
// nothing after it does. Comments and blank lines are skipped.
class TraceReader {
 public:
  explicit TraceReader(std::istream& input) : input_(input) {}

  // The field names and types of one `ui` action beside `do`, as the interface adds actions.
  // Each entry maps a field to a type word of the trace language ("text", "integer", ...).
  using UiFields = std::map<std::string, std::string, std::less<>>;
  void allowUiAction(std::string name, UiFields fields);

  // The next input line; none at the end of the trace. Sets `error` and returns none on a
  // malformed line.
  std::optional<TraceLine> next(std::optional<TraceError>& error);
  // After `next` returned none without an error: whether the input could not be read to its end.
  bool readFailed() const { return readFailed_; }
  // The number of the last line read.
  int lineNumber() const { return lineNumber_; }

 private:
  std::optional<TraceError> check(const Json& object, int lineNumber, TraceLine& line);

  std::istream& input_;
  int lineNumber_ = 0;
  double lastT_ = 0.0;
  bool launched_ = false;
  bool readFailed_ = false;
  std::map<std::string, UiFields, std::less<>> uiActions_;
};

}  // namespace tavrin::sim
