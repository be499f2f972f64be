/*
 * Runs one trace on a machine the caller owns: installs it as the platform, points its recorder at
 * `out`, and lets a runner feed the trace to the host the options choose. Declaration order
 * carries the teardown: the runner, both hosts and the touch recorder are destroyed first, while
 * the platform is still installed, and the guard declared before them goes last.
 */
#include "TavrinSim/SimProgram.h"

#include <exception>
#include <memory>

#include "Platform/sim/TraceRunner.h"
#include "TavrinSim/ApplicationHost.h"
#include "TavrinSim/LauncherHost.h"
#include "TavrinSim/SimInputs.h"
#include "TavrinSim/TouchEventRecorder.h"

namespace tavrin {

sim::SimMachineConfig simProgramMachine(const SimProgramOptions& options) {
  return options.launcher ? LauncherHost::launcherMachine() : sim::SimMachineConfig{};
}

int runSimProgram(const SimProgramOptions& options, sim::SimMachine& machine, std::istream& trace,
                  std::ostream& out, std::ostream& errors) {
  platform::installPlatform(&machine);
  // What the machine does after the run (work left queued) is printed nowhere: `out` may be gone.
  struct Uninstall {
    sim::SimMachine& machine;
    ~Uninstall() {
      // Runs on every way out, the early returns included. It drops the recorder's pointer to
      // `out`, which the machine may outlive.
      machine.recorder().printTo(nullptr);
      platform::installPlatform(nullptr);
    }
  } uninstall{machine};
  // Streaming: a long trace must not keep every record it printed.
  machine.recorder().printTo(&out);
  machine.recorder().keepRecords(false);
  if (options.notifications) machine.recorder().enableOptional("notify");
  std::unique_ptr<TouchEventRecorder> touchEventRecorder;
  if (options.touchEvents) {
    machine.recorder().enableOptional("touchEvent");
    touchEventRecorder = std::make_unique<TouchEventRecorder>(machine.recorder());
  }
  ApplicationHost applicationHost(machine);
  LauncherHost launcherHost(machine);
  // Both hosts are built whichever is chosen; this reference alone decides which one the runner
  // drives. The cast gives the two branches a common type.
  sim::SimDeliverable& host =
      options.launcher ? static_cast<sim::SimDeliverable&>(launcherHost) : applicationHost;
  sim::TraceRunner runner(machine, host);
  addMachineInputs(runner, machine);
  if (!options.traceName.empty()) runner.nameSource("tavrin-sim", options.traceName);
  const std::string source = options.traceName.empty() ? "" : options.traceName + ": ";
  int status = 0;
  try {
    status = runner.run(trace, errors);
  } catch (const std::exception& e) {
    errors << (options.traceName.empty() ? "tavrin-sim: " + std::string(e.what())
                                         : runner.located(runner.currentLineNumber(), e.what()))
           << '\n';
    return 1;
  }
  // A run of nothing would look like a run in which nothing happened.
  if (status == 0 && runner.actionLinesRead() == 0) {
    errors << "tavrin-sim: " << source
           << "the trace has no line to run (it is empty or only comments)\n";
    return 2;
  }
  return status;
}

}  // namespace tavrin
