/*
 * Plays whole traces against a simulated machine and compares the text its recorder prints.
 * runTrace joins the parts: the runner reads the trace, moves the machine on and hands launches
 * and `ui` actions to EchoDeliverable, which answers with distributed notifications. Those posts
 * appear in the output with their virtual time, which shows when each call or delayed task really
 * ran.
 */
#include "Platform/sim/TraceRunner.h"

#include <gtest/gtest.h>

#include <sstream>

namespace tavrin::sim {
namespace {

// Launching schedules a task a second later; a `ui` action "say" posts its text distributed.
class EchoDeliverable : public SimDeliverable {
 public:
  explicit EchoDeliverable(SimMachine& machine) : machine_(machine) {}
  void launch(const std::vector<std::string>& args) override {
    // The arguments are captured by value because the task runs a second after this call has
    // returned. It also holds this object, which must therefore live until the machine has run it.
    machine_.dispatch().mainQueue().asyncAfter(1.0, [this, args] {
      machine_.distributedNotificationCenter().post("launched", args.empty() ? "" : args[0]);
    });
  }
  // Makes "say" and its text field known to the reader, which would otherwise reject the line
  // before ui is called.
  void describeUiActions(TraceReader& reader) override {
    reader.allowUiAction("say", {{"text", "text"}});
  }
  void ui(const Json& action) override {
    machine_.distributedNotificationCenter().post("said", action["text"].get<std::string>());
  }

 private:
  SimMachine& machine_;
};

struct TraceRun {
  int status;
  std::string output;
  std::string errors;
};

// Each call builds its own machine, so no time, queue or input state passes from one run to the
// next.
TraceRun runTrace(const std::string& trace) {
  SimMachine machine;
  std::ostringstream output;
  machine.recorder().printTo(&output);
  EchoDeliverable deliverable(machine);
  TraceRunner runner(machine, deliverable);
  std::istringstream input(trace);
  std::ostringstream errors;
  const int status = runner.run(input, errors);
  return {status, output.str(), errors.str()};
}

TEST(TraceRunner, HardwareEventsTakeTheTraceDefaultsAndTasksRunInTime) {
  const TraceRun run = runTrace(
      "{\"t\":0,\"launch\":{\"args\":[\"relaunch\"]}}\n"
      "{\"t\":0.5,\"mouse\":{\"type\":\"leftDown\",\"x\":640,\"y\":400}}\n"
      "{\"t\":0.6,\"mouse\":{\"type\":\"rightUp\",\"flags\":131072,\"device\":7}}\n"
      "{\"t\":0.7,\"pointer\":null}\n"
      "{\"t\":0.8,\"mouse\":{\"type\":\"moved\"}}\n"
      "{\"t\":2,\"ui\":{\"do\":\"say\",\"text\":\"hi\"}}\n");
  EXPECT_EQ(run.status, 0) << run.errors;
  // Values left out are filled in: the first press gets flags 0 and device 1, and the later
  // events, which name no position, stay at 640, 400. The launch task, due at 0 + 1 s, prints
  // between the events at 0.8 and 2.
  EXPECT_EQ(run.output,
            "{\"t\":0.5,\"deliver\":{\"type\":1,\"button\":0,\"x\":640,\"y\":400,\"flags\":0,"
            "\"clickState\":1,\"device\":1,\"synthetic\":false}}\n"
            "{\"t\":0.6,\"deliver\":{\"type\":4,\"button\":1,\"x\":640,\"y\":400,\"flags\":131072,"
            "\"clickState\":1,\"device\":7,\"synthetic\":false}}\n"
            "{\"t\":0.8,\"deliver\":{\"type\":5,\"button\":0,\"x\":640,\"y\":400,\"flags\":0,"
            "\"clickState\":0,\"device\":1,\"synthetic\":false}}\n"
            "{\"t\":1,\"distributedPost\":{\"name\":\"launched\",\"object\":\"relaunch\"}}\n"
            "{\"t\":2,\"distributedPost\":{\"name\":\"said\",\"object\":\"hi\"}}\n");
}

TEST(TraceRunner, AMalformedLineExitsTwoAfterRunningTheLinesBeforeIt) {
  const TraceRun run = runTrace(
      "{\"t\":0,\"launch\":{}}\n"
      "{\"t\":0.5,\"mouse\":{\"type\":\"leftDown\"}}\n"
      "{\"t\":3,\"mouse\":{\"type\":\"sideways\"}}\n");
  EXPECT_EQ(run.status, 2);
  // Searching from position 0 and expecting 0 tests that the text starts this way, leaving the
  // list of types open.
  EXPECT_EQ(run.errors.rfind("line 3: `mouse.type` must be one of", 0), 0u) << run.errors;
  // The launch task was due at 1 s, before the bad line's time, but nothing past it runs.
  EXPECT_EQ(run.output.find("launched"), std::string::npos);
  EXPECT_NE(run.output.find("\"type\":1"), std::string::npos);
}

TEST(TraceRunner, SettleRunsLateTasksAndTwoRunsPrintTheSame) {
  const std::string trace =
      "{\"t\":0,\"machine\":{\"settle\":0.5}}\n"
      "{\"t\":0,\"launch\":{}}\n";
  const TraceRun first = runTrace(trace);
  EXPECT_EQ(first.output, "");  // the task at 1 s is past the settle time
  // With no settle time given, the default must reach at least to 1 s, or the launch task would
  // not print.
  const std::string longer = "{\"t\":0,\"launch\":{}}\n";
  EXPECT_EQ(runTrace(longer).output, runTrace(longer).output);
  EXPECT_NE(runTrace(longer).output.find("launched"), std::string::npos);
}

}  // namespace
}  // namespace tavrin::sim
