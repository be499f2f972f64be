/*
 * Wires the Qt views into the simulated machine and supplies the viewer windows with device names
 * through a callback into it.
 */
#include "TavrinSim/qt/QtSimMachine.h"

#include "Logging/Logging.h"
#include "Tavrin/touch/Device.h"

namespace tavrin {

QtSimMachine::QtSimMachine(sim::SimMachineConfig config, const QString& resourceDirectory)
    : SimMachine(std::move(config)),
      translatedBundle_(SimMachine::bundleInfo(), strings_),
      qtApplication_(resourceDirectory),
      qtStatusBar_(resourceDirectory + "/Images",
                   [](const std::string& text) { TAVRIN_LOG_WARNING(text); }),
      qtViewerWindows_([this](std::uint64_t deviceId) { return deviceName(deviceId); }) {}

std::optional<std::string> QtSimMachine::deviceName(std::uint64_t deviceId) {
  const auto location = static_cast<std::int64_t>(locationIdForMultitouchId(deviceId));
  if (auto product = simHID().productAt(location)) return product;
  return platform::viewerDeviceKindName(multitouchFramework(), bundleInfo(), deviceId);
}

}  // namespace tavrin
