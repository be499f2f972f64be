#pragma once

#include <functional>
#include <istream>
#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/sim/SimMachine.h"
#include "Platform/sim/TraceReader.h"

namespace tavrin::sim {

// The program a trace runs on the simulated machine (the application or the launcher).
class SimDeliverable {
 public:
  virtual ~SimDeliverable() = default;
  // Its launch entry; then its main queue runs.
  virtual void launch(const std::vector<std::string>& args) = 0;
  // The `ui` actions it understands, with their fields.
  virtual void describeUiActions(TraceReader& reader) = 0;
  // One `ui` action, already checked against its description.
  virtual void ui(const Json& action) = 0;
  // Whether some setting of the deliverable reads this key; a `defaults` line naming another key
  // draws a warning.
  virtual bool hasSettingKey(std::string_view) const { return true; }
};

// Drives the simulated machine from a trace: before each line, every task due by its `t` runs;
// then the line's input takes effect. After the last line, tasks run for `settle` more seconds.
class TraceRunner {
 public:
  using Input = std::function<void(const TraceLine&)>;

  TraceRunner(SimMachine& machine, SimDeliverable& deliverable);

  // Inputs that need more of the machine than the runner knows (taps, devices, workspace)
  // are given by the host.
  void handle(std::string action, Input input);

  // How the machine gets to a line's time; by default at once, on virtual time. A host that runs
  // the machine in real time waits there instead.
  void setAdvance(std::function<void(double seconds)> advance) { advance_ = std::move(advance); }

  // Where the messages say a line is: "line 12: …" by default; with a program and the trace's
  // name, "tavrin-sim: trace.jsonl:12: …", as a command-line program words it.
  void nameSource(std::string program, std::string traceName);
  // The line being run, and how many lines with an action were read (a trace of comments only
  // reads none).
  int currentLineNumber() const { return currentLineNumber_; }
  int actionLinesRead() const { return actionLinesRead_; }
  // The message for a line, worded as `nameSource` says.
  std::string located(int lineNumber, const std::string& text) const;

  // Runs the whole trace. Returns the exit status: 0 ran to its end, 2 malformed (the message
  // with the line number goes to `errors`; nothing past the bad line runs), 1 any other failure.
  int run(std::istream& trace, std::ostream& errors);

 private:
  void apply(const TraceLine& line);
  void warnAboutDefaults(const TraceLine& line, bool launched, std::ostream& errors) const;
  void machineLine(const Json& value);
  void mouse(const Json& value);
  void gesture(const Json& value);
  void pressure(const Json& value);
  void mtDevice(const Json& value);
  void frame(const Json& value);

  SimMachine& machine_;
  SimDeliverable& deliverable_;
  std::map<std::string, Input, std::less<>> inputs_;
  std::function<void(double seconds)> advance_;
  std::string program_;
  std::string traceName_;
  int currentLineNumber_ = 0;
  int actionLinesRead_ = 0;
};

// An integer field, or a hexadecimal text ("0x200000001000000"), as a device id.
std::uint64_t traceDeviceId(const Json& value);
// A settings value of a `defaults` or `domain` line; none for null.
std::optional<platform::SettingsValue> traceSettingsValue(const Json& value);

}  // namespace tavrin::sim
