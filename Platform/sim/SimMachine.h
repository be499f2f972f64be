/*
 * Owns all parts of one simulated machine and offers them in two ways: through the platform
 * interfaces, for the program under simulation, and as their concrete simulation types, for the
 * code that drives it. Both ways lead to the same objects, so an input given through a sim
 * accessor is seen through the matching port. The parts share one scheduler for time, one recorder
 * for output and one configuration. The run methods advance virtual time, and with it the tasks
 * that are due.
 */
#pragma once

#include "Platform/Platform.h"
#include "Platform/sim/SimAccessibility.h"
#include "Platform/sim/SimApplication.h"
#include "Platform/sim/SimBundleInfo.h"
#include "Platform/sim/SimClock.h"
#include "Platform/sim/SimConsole.h"
#include "Platform/sim/SimCursors.h"
#include "Platform/sim/SimDeviceRegistry.h"
#include "Platform/sim/SimDialogs.h"
#include "Platform/sim/SimDispatch.h"
#include "Platform/sim/SimDisplays.h"
#include "Platform/sim/SimDistributedNotificationCenter.h"
#include "Platform/sim/SimEventStream.h"
#include "Platform/sim/SimFileSystem.h"
#include "Platform/sim/SimHIDSystem.h"
#include "Platform/sim/SimInterfaceResources.h"
#include "Platform/sim/SimLoginItems.h"
#include "Platform/sim/SimMachineConfig.h"
#include "Platform/sim/SimMultitouchFramework.h"
#include "Platform/sim/SimProcesses.h"
#include "Platform/sim/SimRecorder.h"
#include "Platform/sim/SimScheduler.h"
#include "Platform/sim/SimSettingsStore.h"
#include "Platform/sim/SimSoftwareUpdate.h"
#include "Platform/sim/SimStatusBarItem.h"
#include "Platform/sim/SimSystemLog.h"
#include "Platform/sim/SimSystemVersion.h"
#include "Platform/sim/SimViewerWindows.h"
#include "Platform/sim/SimWorkspace.h"

namespace tavrin::sim {

// The simulated machine: every port on virtual time, every effect a record.
class SimMachine : public platform::Platform {
 public:
  // Explicit, so a configuration does not silently turn into a machine; without an argument the
  // defaults of SimMachineConfig apply.
  explicit SimMachine(SimMachineConfig config = {});

  // The port accessors return references to members, so they must not be used after the machine is
  // gone.
  platform::Dispatch& dispatch() override { return dispatch_; }
  platform::NotificationCenter& notificationCenter() override { return notifications_; }
  platform::DistributedNotificationCenter& distributedNotificationCenter() override {
    return distributed_;
  }
  platform::SettingsStore& settingsStore() override { return settings_; }
  platform::SystemLog& systemLog() override { return systemLog_; }
  platform::ConsoleOutput& console() override { return console_; }
  platform::FileSystem& fileSystem() override { return files_; }
  platform::BundleInfo& bundleInfo() override { return bundle_; }
  platform::Clock& clock() override { return clock_; }
  platform::MultitouchFramework& multitouchFramework() override { return multitouch_; }
  platform::DeviceRegistry& deviceRegistry() override { return registry_; }
  platform::EventServices& eventServices() override { return events_; }
  platform::Workspace& workspace() override { return workspace_; }
  platform::Cursors& cursors() override { return cursors_; }
  platform::Dialogs& dialogs() override { return dialogs_; }
  platform::Application& application() override { return application_; }
  platform::Accessibility& accessibility() override { return accessibility_; }
  platform::LoginItems& loginItems() override { return loginItems_; }
  platform::StatusBar& statusBar() override { return statusBar_; }
  platform::SystemVersion& systemVersion() override { return systemVersion_; }
  platform::Displays& displays() override { return displays_; }
  platform::SoftwareUpdate& softwareUpdate() override { return softwareUpdate_; }
  platform::Processes& processes() override { return processes_; }
  platform::HIDSystem& hidSystem() override { return hid_; }
  platform::ViewerWindows& viewerWindows() override { return viewerWindows_; }

  // Gives the description as last set by the constructor or reconfigure.
  const SimMachineConfig& config() const { return config_; }
  // Describes the machine anew; only before the deliverable has launched.
  void reconfigure(const SimMachineConfig& config);
  SimScheduler& scheduler() { return scheduler_; }
  SimRecorder& recorder() { return recorder_; }
  const SimRecorder& recorder() const { return recorder_; }
  // The same object as dispatch(), with the simulation's own methods visible. The other sim
  // accessors pair up with their ports in the same way.
  SimDispatch& simDispatch() { return dispatch_; }
  SimSettingsStore& simSettings() { return settings_; }
  SimFileSystem& simFiles() { return files_; }
  SimConsole& simConsole() { return console_; }
  SimDistributedNotificationCenter& simDistributed() { return distributed_; }
  SimMultitouchFramework& simMultitouch() { return multitouch_; }
  SimDeviceRegistry& simRegistry() { return registry_; }
  SimEventStream& simEvents() { return events_; }
  SimWorkspace& simWorkspace() { return workspace_; }
  SimCursors& simCursors() { return cursors_; }
  SimDialogs& simDialogs() { return dialogs_; }
  SimApplication& simApplication() { return application_; }
  SimAccessibility& simAccessibility() { return accessibility_; }
  SimDisplays& simDisplays() { return displays_; }
  SimLoginItems& simLoginItems() { return loginItems_; }
  SimStatusBar& simStatusBar() { return statusBar_; }
  // Has no port of its own; the bundle and the application are built on it.
  SimInterfaceResources& resources() { return resources_; }
  SimSoftwareUpdate& simSoftwareUpdate() { return softwareUpdate_; }
  SimProcesses& simProcesses() { return processes_; }
  SimHIDSystem& simHID() { return hid_; }
  SimViewerWindows& simViewerWindows() { return viewerWindows_; }

  // Runs due tasks up to the given virtual time (seconds since boot).
  void runUntil(double seconds) { scheduler_.runUntil(secondsToNanos(seconds)); }
  // Relative to the present virtual time: at 5 s, runFor(2.5) runs to 7.5 s. The addition goes
  // through saturatingAdd so that a huge duration cannot wrap round to a time in the past.
  void runFor(double seconds) {
    scheduler_.runUntil(saturatingAdd(scheduler_.now(), secondsToNanos(seconds)));
  }

 private:
  // Members are built in the order they are declared and destroyed in reverse, whatever the order
  // of the initializer list. A part must therefore stand below everything its constructor
  // receives. The configuration comes first because files, bundle, clock, registry, system version
  // and processes are built from it.
  SimMachineConfig config_;
  // Above the recorder, the dispatch and the other parts that are given the scheduler, so it also
  // outlives them.
  SimScheduler scheduler_;
  SimRecorder recorder_;
  // Default-constructed, so it reads the project's own resource folder; must stay above bundle_
  // and application_.
  SimInterfaceResources resources_;
  // Must stay above distributed_ and workspace_: their initializers call mainQueue() on it, which
  // needs a finished object.
  SimDispatch dispatch_;
  // The one part held as a platform type rather than a sim class, which is why it has no sim
  // accessor.
  platform::NotificationCenter notifications_;
  SimDistributedNotificationCenter distributed_;
  SimSettingsStore settings_;
  SimSystemLog systemLog_;
  SimConsole console_;
  SimFileSystem files_;
  SimBundleInfo bundle_;
  SimClock clock_;
  SimMultitouchFramework multitouch_;
  // Shared with hid_, which is given this registry and so must stay below it.
  SimDeviceRegistry registry_;
  SimEventStream events_;
  SimWorkspace workspace_;
  SimCursors cursors_;
  SimDialogs dialogs_;
  SimApplication application_;
  // Needed by the trust check of events_, which the constructor installs only after all members
  // are built.
  SimAccessibility accessibility_;
  SimDisplays displays_;
  SimLoginItems loginItems_;
  SimStatusBar statusBar_;
  SimSystemVersion systemVersion_;
  SimSoftwareUpdate softwareUpdate_;
  SimProcesses processes_;
  SimHIDSystem hid_;
  // Takes the application, so it has to stay below application_.
  SimViewerWindows viewerWindows_;
};

}  // namespace tavrin::sim
