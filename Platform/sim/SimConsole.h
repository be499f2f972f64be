#pragma once

#include <string>
#include <vector>

#include "Platform/SystemLog.h"

namespace tavrin::sim {

// Standard output and console lines are kept for inspection; the trace format has no record for
// them, so they never mix into the JSON Lines output.
class SimConsole : public platform::ConsoleOutput {
 public:
  void printLine(std::string_view text) override { standardOutput.emplace_back(text); }
  void consoleLine(std::string_view text) override { consoleLines.emplace_back(text); }

  std::vector<std::string> standardOutput;
  std::vector<std::string> consoleLines;
};

}  // namespace tavrin::sim
