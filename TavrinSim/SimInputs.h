#pragma once

#include "Platform/sim/SimMachine.h"
#include "Platform/sim/TraceRunner.h"

namespace tavrin {

// The trace inputs for the workspace, the taps and the window system, and the `notify` records
// of in-process notifications.
void addMachineInputs(sim::TraceRunner& runner, sim::SimMachine& machine);

}  // namespace tavrin
