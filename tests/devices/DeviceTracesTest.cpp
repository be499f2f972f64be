// The example traces of the device path, run through the application on the simulated machine
// as tavrin-sim runs them, checked record by record.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Logging/Logging.h"
#include "Platform/sim/TraceRunner.h"
#include "TavrinSim/ApplicationHost.h"
#include "TavrinSim/SimInputs.h"
#include "tests/devices/DeviceTestSupport.h"

namespace tavrin {
namespace {

struct TraceRun {
  // Held by value, since the machine that recorded them is destroyed when runExample returns.
  std::vector<sim::SimRecorder::Record> records;
  int status;

  // "t key value" of the records with these keys, in order.
  std::vector<std::string> lines(std::initializer_list<const char*> keys) const {
    std::vector<std::string> out;
    // Records form the outer loop, so the result keeps the order of the run whatever the order of
    // the keys.
    for (const auto& r : records) {
      for (const char* key : keys) {
        if (r.key == key) out.push_back(sim::SimRecorder::line(r));
      }
    }
    return out;
  }
};

TraceRun runExample(const std::string& name) {
  test::DeviceEngine engine;
  std::ifstream file(std::string(TAVRIN_EXAMPLES_DIR) + "/" + name);
  // EXPECT rather than ASSERT, which can only be used in a function returning void; with a missing
  // file the run goes on and the later checks fail as well.
  EXPECT_TRUE(file) << name;
  std::string first;
  std::getline(file, first);
  // rfind from position 0 can match only at the very start, which makes it a prefix test.
  EXPECT_EQ(first.rfind("# ", 0), 0u) << "an example opens with a comment line";
  // Rewinds so that the runner reads the trace from its first line, comment included.
  file.seekg(0);
  ApplicationHost host(engine.machine);
  sim::TraceRunner runner(engine.machine, host);
  addMachineInputs(runner, engine.machine);
  std::ostringstream errors;
  int status = 0;
  {
    // The application's log file belongs to this machine: detached before it goes.
    struct Detach {
      // Done in a destructor so that it happens even if run throws, and at the end of this block,
      // while host and engine still exist.
      ~Detach() { Logging::detachAllForTesting(); }
    } detach;
    status = runner.run(file, errors);
  }
  EXPECT_EQ(errors.str(), "");
  return {engine.machine.recorder().records(), status};
}

// Builds the exact text the recorder gives for a delivered event, so key order and number format
// matter. deliver(1.7, 25, 2) gives t 1.7, type 25, button 2 at 400, 300 from device 1; a
// synthetic event has device 0 instead.
std::string deliver(double t, int type, int button, bool synthetic = false, int x = 400,
                    int y = 300) {
  std::ostringstream out;
  out << R"({"t":)" << t << R"(,"deliver":{"type":)" << type << R"(,"button":)" << button
      << R"(,"x":)" << x << R"(,"y":)" << y << R"(,"flags":0,"clickState":1,"device":)"
      << (synthetic ? 0 : 1) << R"(,"synthetic":)" << (synthetic ? "true" : "false") << "}}";
  return out.str();
}
// Expected in each mouse case; a click before 1.5 comes too early to be changed.
const std::string kMouseRegistered =
    R"({"t":1.5,"syslog":{"level":"info","text":"com-brackwell-Tavrin Registered Magic Mouse"}})";

struct ExampleCase {
  const char* file;
  std::vector<std::string> expected;  // the deliver and syslog records
};

class DeviceTraces : public ::testing::TestWithParam<ExampleCase> {};

TEST_P(DeviceTraces, DeliverTheMiddleClicksAtTheFrontApplication) {
  const TraceRun run = runExample(GetParam().file);
  EXPECT_EQ(run.status, 0);
  // Whole lists are compared, so an extra, missing or misplaced record fails as well as a wrong
  // one.
  EXPECT_EQ(run.lines({"deliver", "syslog"}), GetParam().expected);
}

// Types 1 and 2 with button 0 are a left press and release, 25 and 26 with button 2 a middle one.
// In the narrow case the click at 1.7 stays left and the one at 2.2 becomes middle. A tap has no
// physical button, so its synthetic press and release share the time 1.75.
INSTANTIATE_TEST_SUITE_P(
    Examples, DeviceTraces,
    ::testing::Values(
        ExampleCase{"mouse-three-finger-click.jsonl",
                    {// The click before the registration stays a left click.
                     deliver(1.1, 1, 0), deliver(1.2, 2, 0), kMouseRegistered, deliver(1.7, 25, 2),
                     deliver(1.8, 26, 2)}},
        ExampleCase{"mouse-three-finger-tap.jsonl",
                    {kMouseRegistered, deliver(1.75, 25, 2, true, 640, 400),
                     deliver(1.75, 26, 2, true, 640, 400)}},
        ExampleCase{"mouse-centre-click-wide.jsonl",
                    {kMouseRegistered, deliver(1.7, 25, 2), deliver(1.8, 26, 2)}},
        ExampleCase{"mouse-centre-click-narrow.jsonl",
                    {kMouseRegistered, deliver(1.7, 1, 0), deliver(1.8, 2, 0), deliver(2.2, 25, 2),
                     deliver(2.3, 26, 2)}},
        ExampleCase{"mouse-two-finger-click.jsonl",
                    {kMouseRegistered, deliver(1.7, 25, 2), deliver(1.8, 26, 2)}},
        ExampleCase{"mouse-two-finger-click-side.jsonl",
                    {kMouseRegistered, deliver(1.7, 1, 0), deliver(1.8, 2, 0), deliver(2.2, 25, 2),
                     deliver(2.3, 26, 2)}},
        ExampleCase{
            "trackpad-three-finger-click-multitouch.jsonl",
            {R"({"t":1,"syslog":{"level":"info","text":"com-brackwell-Tavrin Registered trackpad"}})",
             deliver(1.6, 25, 2), deliver(1.7, 26, 2)}}),
    [](const auto& info) {
      // Test names may not hold dots or hyphens, so "mouse-three-finger-tap.jsonl" becomes
      // "mousethreefingertap".
      std::string name = info.param.file;
      name = name.substr(0, name.find('.'));
      std::erase(name, '-');
      return name;
    });

TEST(DeviceTracesViewer, TwoDevicesGetAWindowEachAfterTheAlert) {
  const TraceRun run = runExample("viewer-two-devices.jsonl");
  EXPECT_EQ(run.status, 0);
  // Each window opens just before its first drawing, the second offset by 20 in x and y from the
  // first. Touches are in window units: 240 and 172.5 are the middle of 480 by 345. Lifting the
  // fingers draws an empty window at 1.9 before the close at 2.
  const std::vector<std::string> expected = {
      R"({"t":1.6,"alert":{"style":"warning","title":"Touch Viewer","message":"Viewing windows will be displayed for each device when touches are detected on that device","buttons":["OK"],"sheet":false}})",
      R"({"t":1.7,"viewer":{"device":144115188092633088,"op":"open","width":480,"height":345,"x":100,"y":700}})",
      R"({"t":1.7,"viewer":{"device":144115188092633088,"op":"draw","touches":[{"x":240,"y":172.5}],"guides":[]}})",
      R"({"t":1.8,"viewer":{"device":288230376457131640,"op":"open","width":300,"height":168,"x":120,"y":680}})",
      R"({"t":1.8,"viewer":{"device":288230376457131640,"op":"draw","touches":[{"x":150,"y":42}],"guides":[102,198]}})",
      R"({"t":1.9,"viewer":{"device":288230376457131640,"op":"draw","touches":[],"guides":[102,198]}})",
      R"({"t":2,"viewer":{"device":288230376457131640,"op":"close"}})",
      R"({"t":2.1,"viewer":{"device":144115188092633088,"op":"close"}})",
  };
  // Only these two keys are compared, so registration messages in the system log do not matter
  // here.
  EXPECT_EQ(run.lines({"alert", "viewer"}), expected);
}

}  // namespace
}  // namespace tavrin
