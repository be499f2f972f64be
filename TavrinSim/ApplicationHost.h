#pragma once

#include <memory>

#include "Platform/sim/SimMachine.h"
#include "Platform/sim/TraceRunner.h"

namespace tavrin {

class AppDelegate;

// Runs the menu-bar application on the simulated machine: its launch entry and the user's
// actions on its interface.
class ApplicationHost : public sim::SimDeliverable {
 public:
  explicit ApplicationHost(sim::SimMachine& machine);
  ~ApplicationHost() override;

  void launch(const std::vector<std::string>& args) override;
  void describeUiActions(sim::TraceReader& reader) override;
  void ui(const sim::Json& action) override;

  AppDelegate* appDelegate() { return appDelegate_.get(); }

 private:
  void menu(const std::string& action);

  sim::SimMachine& machine_;
  std::unique_ptr<AppDelegate> appDelegate_;
};

}  // namespace tavrin
