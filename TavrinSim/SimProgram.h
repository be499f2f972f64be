#pragma once

#include <istream>
#include <ostream>
#include <string>

#include "Platform/sim/SimMachine.h"

namespace tavrin {

// What the command line of tavrin-sim chooses.
struct SimProgramOptions {
  bool notifications = false;  // `notify` records
  bool touchEvents = false;    // `touchEvent` records
  bool launcher = false;       // run the launcher instead of the application
  // The trace as the user named it; messages then read "tavrin-sim: NAME:LINE: …".
  std::string traceName;
};

// The description of a fresh machine for the chosen deliverable.
sim::SimMachineConfig simProgramMachine(const SimProgramOptions& options);

// Runs one deliverable from a trace on `machine` (fresh, made from `simProgramMachine`), installed
// as the process's platform while it runs, printing each record to `out` as it happens (none is
// kept once printed) and problems to `errors`. The deliverable's objects are gone on return; the
// machine outlives them so that what they left queued can still be waited for. Returns the exit
// status: 0 ran to its end, 2 malformed trace (one without a line to run among them), 1 any
// other failure.
int runSimProgram(const SimProgramOptions& options, sim::SimMachine& machine, std::istream& trace,
                  std::ostream& out, std::ostream& errors);

}  // namespace tavrin
