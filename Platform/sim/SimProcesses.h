#pragma once

#include "Platform/Processes.h"
#include "Platform/sim/SimMachineConfig.h"
#include "Platform/sim/SimRecorder.h"

namespace tavrin::sim {

// Every program started prints `exec` {path, args, wait}. Nothing is run: a started program has
// finished at once, so a waiting caller goes on at the same virtual time. The process identifier
// is the machine's `pid`; the arguments are set by the host at launch.
class SimProcesses : public platform::Processes {
 public:
  SimProcesses(SimRecorder& recorder, const SimMachineConfig& config)
      : recorder_(recorder), config_(config) {}

  int processIdentifier() const override { return config_.pid; }
  std::vector<std::string> arguments() const override { return arguments_; }
  bool launch(const std::string& executablePath, const std::vector<std::string>& arguments,
              bool waitUntilExit) override {
    recorder_.emit("exec",
                   Json{{"path", executablePath}, {"args", arguments}, {"wait", waitUntilExit}});
    return true;
  }
  std::string openToolCommand() const override { return "open"; }
  std::string openToolPath() const override { return "/usr/bin/open"; }

  void setArguments(std::vector<std::string> arguments) { arguments_ = std::move(arguments); }

 private:
  SimRecorder& recorder_;
  const SimMachineConfig& config_;
  std::vector<std::string> arguments_;
};

}  // namespace tavrin::sim
