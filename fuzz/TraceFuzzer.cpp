// The trace reader and everything a trace drives: the bytes are a trace, run as tavrin-sim runs
// it (a "# flags:" line chooses the options, as in the trace tests). Whatever the input, the run
// ends with a status of 0, 1 or 2, and a status of 2 comes with a message naming the line (or
// saying that the trace has no line to run).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <string_view>

#include "Platform/sim/TraceReader.h"
#include "TavrinSim/SimProgram.h"
#include "fuzz/FreshProcess.h"
#include "fuzz/FuzzSupport.h"

namespace {

// The virtual time the fuzzer may ask for: an hour of every timer the application keeps stays well
// inside the time the fuzzer gives one input.
constexpr double kLatestFuzzedSeconds = 3600.0;

tavrin::SimProgramOptions optionsOf(std::string_view trace) {
  tavrin::SimProgramOptions options;
  const std::size_t flags = trace.find("# flags:");
  if (flags == std::string_view::npos) {
    options.notifications = true;
    return options;
  }
  const std::string_view line = trace.substr(flags, trace.find('\n', flags) - flags);
  options.notifications = line.find("--notifications") != std::string_view::npos;
  options.touchEvents = line.find("--touch-events") != std::string_view::npos;
  options.launcher = line.find("--launcher") != std::string_view::npos;
  return options;
}

// Past the clock's range the reader refuses the line before anything runs: that stays fuzzed.
bool runsLong(double seconds) {
  return seconds > kLatestFuzzedSeconds && seconds <= tavrin::sim::kLatestTraceSeconds;
}

// Whether some line asks the simulated machine to run past the bound (its `t`, or the settle time
// of a `machine` line). Such runs are legitimate but slow: the fuzzer spends its time elsewhere.
bool asksForLongRuns(std::string_view trace) {
  for (const std::string& line : tavrin::fuzz::split(trace, '\n')) {
    const auto json = nlohmann::json::parse(line, nullptr, false);
    if (!json.is_object()) continue;
    const auto t = json.find("t");
    if (t != json.end() && t->is_number() && runsLong(t->get<double>())) return true;
    const auto machine = json.find("machine");
    if (machine == json.end() || !machine->is_object()) continue;
    const auto settle = machine->find("settle");
    if (settle != machine->end() && settle->is_number() && runsLong(settle->get<double>())) {
      return true;
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view trace(reinterpret_cast<const char*>(data), size);
  if (asksForLongRuns(trace)) return -1;
  const tavrin::SimProgramOptions options = optionsOf(trace);
  std::ostringstream output;
  std::ostringstream errors;
  tavrin::sim::SimMachine machine(tavrin::simProgramMachine(options));
  tavrin::fuzz::FreshProcess fresh;
  std::istringstream input{std::string(trace)};
  const int status = tavrin::runSimProgram(options, machine, input, output, errors);
  if (status != 0 && status != 1 && status != 2) std::abort();
  const bool namesALine = errors.str().rfind("line ", 0) == 0;
  const bool hasNoLine = errors.str().find("the trace has no line to run") != std::string::npos;
  if (status == 2 && !namesALine && !hasNoLine) std::abort();
  return 0;
}
