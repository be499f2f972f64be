#pragma once

#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "Logging/Logging.h"
#include "Platform/sim/SimMachine.h"
#include "Platform/sim/TraceRunner.h"
#include "TavrinSim/ApplicationHost.h"
#include "TavrinSim/LauncherHost.h"
#include "TavrinSim/SimInputs.h"
#include "tests/support/SimEngine.h"

namespace tavrin::test {

using sim::Json;

// Where the application's bundle keeps its launcher.
inline constexpr const char* kLauncher =
    "/Applications/Tavrin.app/Contents/Library/LoginItems/TavrinLauncher.app";

// A record the way tavrin-sim prints it: {"t": seconds, key: value}.
inline Json printed(const sim::SimRecorder::Record& record) {
  Json line;
  line["t"] = sim::jsonNumber(sim::nanosToSeconds(record.time));
  line[record.key] = record.value;
  return line;
}

// The machine's records with one of the keys, printed.
inline std::vector<Json> recordsOf(const sim::SimMachine& machine,
                                   std::initializer_list<const char*> keys) {
  std::vector<Json> lines;
  for (const auto& record : machine.recorder().records()) {
    for (const char* key : keys) {
      if (record.key == key) lines.push_back(printed(record));
    }
  }
  return lines;
}

// The lines of the expected records, one JSON object each.
inline std::vector<Json> lines(std::initializer_list<const char*> texts) {
  std::vector<Json> parsed;
  for (const char* text : texts) parsed.push_back(Json::parse(text));
  return parsed;
}

// The messages of the `log` records of one file (the text after " - ").
inline std::vector<std::string> logMessages(const sim::SimMachine& machine,
                                            const std::string& file) {
  std::vector<std::string> messages;
  for (const Json& value : machine.recorder().valuesOf("log")) {
    if (value["file"] != file) continue;
    const std::string line = value["line"].get<std::string>();
    messages.push_back(line.substr(line.find(" - ") + 3));
  }
  return messages;
}

// One deliverable run from a trace on a fresh machine, the way tavrin-sim runs it; the logger's
// destinations go with the run.
class TraceRun {
 public:
  enum class Deliverable { application, launcher };

  TraceRun(Deliverable deliverable, const std::string& trace)
      : engine_(deliverable == Deliverable::launcher ? LauncherHost::launcherMachine()
                                                     : sim::SimMachineConfig{}),
        applicationHost_(engine_.machine),
        launcherHost_(engine_.machine) {
    sim::SimDeliverable& host = deliverable == Deliverable::launcher
                                    ? static_cast<sim::SimDeliverable&>(launcherHost_)
                                    : applicationHost_;
    sim::TraceRunner runner(engine_.machine, host);
    addMachineInputs(runner, engine_.machine);
    std::istringstream input(trace);
    std::ostringstream errors;
    status = runner.run(input, errors);
    this->errors = errors.str();
  }
  ~TraceRun() { Logging::detachAllForTesting(); }
  TraceRun(const TraceRun&) = delete;
  TraceRun& operator=(const TraceRun&) = delete;

  sim::SimMachine& machine() { return engine_.machine; }
  std::vector<Json> records(std::initializer_list<const char*> keys) const {
    return recordsOf(engine_.machine, keys);
  }

  int status = -1;
  std::string errors;

 private:
  SimEngine engine_;
  ApplicationHost applicationHost_;
  LauncherHost launcherHost_;
};

inline TraceRun::Deliverable application() {
  return TraceRun::Deliverable::application;
}
inline TraceRun::Deliverable launcherSide() {
  return TraceRun::Deliverable::launcher;
}

}  // namespace tavrin::test
