/*
 * Builds the Qt views on top of the simulated machine.
 */
#include "TavrinSim/qt/QtSimMachine.h"

#include "Logging/Logging.h"

namespace tavrin {

// The qualified call fetches the simulated bundle; the override would return translatedBundle_
// itself, still under construction.
QtSimMachine::QtSimMachine(sim::SimMachineConfig config, const QString& resourceDirectory)
    : SimMachine(std::move(config)),
      translatedBundle_(SimMachine::bundleInfo(), strings_),
      qtApplication_(resourceDirectory),
      qtStatusBar_(resourceDirectory + "/Images",
                   [](const std::string& text) { TAVRIN_LOG_WARNING(text); }) {}

}  // namespace tavrin
