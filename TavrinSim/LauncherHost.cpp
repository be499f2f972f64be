/*
 * Runs the launcher's own delegate against a simulated machine whose configuration names the
 * launcher's bundle and identifier.
 */
#include "TavrinSim/LauncherHost.h"

#include "TavrinLauncher/AppDelegate.h"

namespace tavrin {

sim::SimMachineConfig LauncherHost::launcherMachine(sim::SimMachineConfig config) {
  config.ownBundleSubpath = kBundleSubpath;
  config.bundleIdentifier = kBundleIdentifier;
  return config;
}

LauncherHost::LauncherHost(sim::SimMachine& machine) : machine_(machine) {}

LauncherHost::~LauncherHost() = default;

void LauncherHost::launch(const std::vector<std::string>& args) {
  std::vector<std::string> arguments = {machine_.bundleInfo().bundlePath() +
                                        "/Contents/MacOS/TavrinLauncher"};
  arguments.insert(arguments.end(), args.begin(), args.end());
  // Must come before the delegate starts, because it reads the arguments while launching to choose
  // between a relaunch and a plain start.
  machine_.simProcesses().setArguments(std::move(arguments));
  appDelegate_ = std::make_unique<launcher::AppDelegate>(machine_);
  appDelegate_->applicationDidFinishLaunching();
}

}  // namespace tavrin
