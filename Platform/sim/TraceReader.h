#pragma once

#include <istream>
#include <map>
#include <optional>
#include <string>

#include "Platform/sim/SimRecorder.h"

namespace tavrin::sim {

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

 private:
  std::optional<TraceError> check(const Json& object, int lineNumber, TraceLine& line);

  std::istream& input_;
  int lineNumber_ = 0;
  double lastT_ = 0.0;
  bool launched_ = false;
  std::map<std::string, UiFields, std::less<>> uiActions_;
};

}  // namespace tavrin::sim
