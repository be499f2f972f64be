/*
 * Builds the simulated machine by wiring every service to one scheduler, one recorder and one
 * stored configuration, so that their effects share a clock and a trace. Reconfiguring overwrites
 * that configuration in place and then pushes the new values into the services updated here by
 * explicit calls.
 */
#include "Platform/sim/SimMachine.h"

namespace tavrin::sim {

SimMachine::SimMachine(SimMachineConfig config)
    : config_(std::move(config)),
      recorder_(scheduler_),
      resources_(config_.resourceDirectory.value_or(SimInterfaceResources::defaultDirectory())),
      dispatch_(scheduler_),
      notifications_(dispatch_),
      distributed_(recorder_, dispatch_.mainQueue()),
      settings_(recorder_),
      systemLog_(recorder_),
      files_(recorder_, config_.supportDir),
      bundle_(config_, resources_),
      clock_(scheduler_, config_.timeZone),
      multitouch_(scheduler_, dispatch_),
      registry_(config_),
      events_(recorder_, scheduler_),
      workspace_(recorder_, dispatch_.mainQueue()),
      dialogs_(recorder_),
      application_(recorder_, resources_),
      loginItems_(recorder_),
      statusBar_(recorder_),
      systemVersion_(config_),
      softwareUpdate_(recorder_),
      processes_(recorder_, config_),
      hid_(scheduler_, dispatch_, registry_),
      viewerWindows_(recorder_, application_) {
  // Sets the switch directly, so the starting state prints no `update` record as a later change of
  // it does.
  softwareUpdate_.setInitialAutomaticChecks(config_.automaticUpdateChecks);
  // The update framework's own key reads its default until the user sets the switch.
  settings_.registerDefault(platform::SoftwareUpdate::kAutomaticChecksKey,
                            config_.automaticUpdateChecks);
  // Asked anew at each check, so the answer is the one current at that moment; the captured `this`
  // ties the hook to this machine's address.
  events_.setTrustCheck([this] { return accessibility_.AXIsProcessTrusted(); });
}

void SimMachine::reconfigure(const SimMachineConfig& config) {
  // Assigned in place because services such as `processes_` hold a reference to `config_`. The
  // resource directory was read at construction and does not change here.
  config_ = config;
  files_.setSupportDirectory(config_.supportDir);
  clock_.setTimeZone(config_.timeZone);
  softwareUpdate_.setInitialAutomaticChecks(config_.automaticUpdateChecks);
  // The update framework's own key reads its default until the user sets the switch.
  settings_.registerDefault(platform::SoftwareUpdate::kAutomaticChecksKey,
                            config_.automaticUpdateChecks);
  registry_.setServiceProperty("IOPlatformExpertDevice", "model",
                               platform::RegistryData{config_.model});
}

}  // namespace tavrin::sim
