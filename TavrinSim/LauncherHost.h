#pragma once

#include <memory>

#include "Platform/sim/SimMachine.h"
#include "Platform/sim/TraceRunner.h"

namespace tavrin {

namespace launcher {
class AppDelegate;
}

// Runs the launcher on the simulated machine. The machine answers as the launcher's bundle
// (`launcherMachine`); the launcher has no interface, so there are no `ui` actions.
class LauncherHost : public sim::SimDeliverable {
 public:
  static constexpr const char* kBundleSubpath = "Contents/Library/LoginItems/TavrinLauncher.app";
  static constexpr const char* kBundleIdentifier = "com.brackwell.TavrinLauncher";

  // The machine description with the launcher's bundle inside the application's.
  static sim::SimMachineConfig launcherMachine(sim::SimMachineConfig config = {});

  explicit LauncherHost(sim::SimMachine& machine);
  ~LauncherHost() override;

  // The process arguments are the launcher's executable path followed by `args`.
  void launch(const std::vector<std::string>& args) override;
  void describeUiActions(sim::TraceReader&) override {}
  void ui(const sim::Json&) override {}
  // The launcher reads no settings.
  bool hasSettingKey(std::string_view) const override { return false; }

  launcher::AppDelegate* appDelegate() { return appDelegate_.get(); }

 private:
  sim::SimMachine& machine_;
  std::unique_ptr<launcher::AppDelegate> appDelegate_;
};

}  // namespace tavrin
