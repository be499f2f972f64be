#pragma once

#include <memory>

#include "Platform/sim/TraceRunner.h"

namespace tavrin {

class AppDelegate;

// The menu-bar application on the simulated machine with the real interface: the user's own
// hand replaces the trace's interface actions, except two that have no control of their own
// (the advanced menu's viewer entry can be reached by hand too).
class InteractiveHost : public sim::SimDeliverable {
 public:
  explicit InteractiveHost(sim::SimMachine& machine);
  ~InteractiveHost() override;

  void launch(const std::vector<std::string>& args) override;
  void describeUiActions(sim::TraceReader& reader) override;
  void ui(const sim::Json& action) override;

  // A later start of the program asks the running one to reopen.
  void reopen();
  AppDelegate* appDelegate() { return appDelegate_.get(); }

 private:
  sim::SimMachine& machine_;
  std::unique_ptr<AppDelegate> appDelegate_;
};

}  // namespace tavrin
