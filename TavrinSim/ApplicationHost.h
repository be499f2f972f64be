#pragma once

#include <memory>
#include <set>
#include <string>
#include <string_view>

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
  bool hasSettingKey(std::string_view key) const override;

  AppDelegate* appDelegate() { return appDelegate_.get(); }

 private:
  void menu(const std::string& action);

  sim::SimMachine& machine_;
  std::unique_ptr<AppDelegate> appDelegate_;
  std::set<std::string, std::less<>> settingKeys_;  // every key the settings catalogue reads
};

}  // namespace tavrin
