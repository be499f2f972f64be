// tavrin-sim: runs a deliverable on the simulated machine from a trace and prints every
// observable effect as JSON Lines.
#include <fstream>
#include <iostream>
#include <memory>
#include <string>

#include "Platform/sim/SimMachine.h"
#include "Platform/sim/TraceRunner.h"
#include "TavrinSim/ApplicationHost.h"
#include "TavrinSim/LauncherHost.h"
#include "TavrinSim/SimInputs.h"
#include "TavrinSim/TouchEventRecorder.h"

namespace {

int usage() {
  std::cerr << "usage: tavrin-sim [--notifications] [--touch-events] [--launcher] TRACE|-\n";
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  bool notifications = false;
  bool touchEvents = false;
  bool launcher = false;
  std::string tracePath;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--notifications") {
      notifications = true;
    } else if (arg == "--touch-events") {
      touchEvents = true;
    } else if (arg == "--launcher") {
      launcher = true;
    } else if (tracePath.empty() && (arg == "-" || arg[0] != '-')) {
      tracePath = arg;
    } else {
      return usage();
    }
  }
  if (tracePath.empty()) return usage();
  std::ifstream file;
  if (tracePath != "-") {
    file.open(tracePath);
    if (!file) {
      std::cerr << "tavrin-sim: cannot read " << tracePath << '\n';
      return 1;
    }
  }
  std::istream& trace = tracePath == "-" ? std::cin : file;

  tavrin::sim::SimMachine machine(launcher ? tavrin::LauncherHost::launcherMachine()
                                           : tavrin::sim::SimMachineConfig{});
  tavrin::platform::installPlatform(&machine);
  machine.recorder().printTo(&std::cout);
  if (notifications) machine.recorder().enableOptional("notify");
  std::unique_ptr<tavrin::TouchEventRecorder> touchEventRecorder;
  if (touchEvents) {
    machine.recorder().enableOptional("touchEvent");
    touchEventRecorder = std::make_unique<tavrin::TouchEventRecorder>(machine.recorder());
  }
  tavrin::ApplicationHost applicationHost(machine);
  tavrin::LauncherHost launcherHost(machine);
  tavrin::sim::SimDeliverable& host =
      launcher ? static_cast<tavrin::sim::SimDeliverable&>(launcherHost) : applicationHost;
  tavrin::sim::TraceRunner runner(machine, host);
  tavrin::addMachineInputs(runner, machine);
  try {
    return runner.run(trace, std::cerr);
  } catch (const std::exception& e) {
    std::cerr << "tavrin-sim: " << e.what() << '\n';
    return 1;
  }
}
