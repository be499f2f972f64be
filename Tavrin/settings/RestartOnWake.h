#pragma once

#include <array>

namespace tavrin {

// How the application restarts itself; persisted by its raw value in `helperRelaunch`.
enum class RestartOnWake : int {
  process = 1,
  disabled = 2,
  helper = 3,
  processThenHelper = 4,
  launchedProcess = 5,
  killAndOpen = 6,
  processOpenA = 7,
  helperThenOpenA = 8,
};

constexpr const char* toString(RestartOnWake method) {
  switch (method) {
    case RestartOnWake::process:
      return "process";
    case RestartOnWake::disabled:
      return "disabled";
    case RestartOnWake::helper:
      return "helper";
    case RestartOnWake::processThenHelper:
      return "processThenHelper";
    case RestartOnWake::launchedProcess:
      return "launchedProcess";
    case RestartOnWake::killAndOpen:
      return "killAndOpen";
    case RestartOnWake::processOpenA:
      return "processOpenA";
    case RestartOnWake::helperThenOpenA:
      return "helperThenOpenA";
  }
  return "unknown";
}

// Every case in declaration order (the argument only selects the overload).
constexpr std::array<RestartOnWake, 8> allCases(RestartOnWake) {
  return {RestartOnWake::process,         RestartOnWake::disabled,
          RestartOnWake::helper,          RestartOnWake::processThenHelper,
          RestartOnWake::launchedProcess, RestartOnWake::killAndOpen,
          RestartOnWake::processOpenA,    RestartOnWake::helperThenOpenA};
}

}  // namespace tavrin
