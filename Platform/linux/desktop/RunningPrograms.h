#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "Platform/Workspace.h"

namespace tavrin::linux_os {

// The project's own programs running for this user, found in /proc by each process's executable
// (its real path, so a "bin/" link counts as the program it points to). Only for telling whether
// the application or the launcher runs; an executable path proves nothing about a process, so
// nothing here is trusted for more.
class RunningPrograms {
 public:
  explicit RunningPrograms(std::string procDirectory = "/proc") : proc_(std::move(procDirectory)) {}

  std::vector<platform::RunningApplication> list(uid_t user) const;

  // The program an executable path stands for, none when it is none of ours. A program replaced
  // on disk since it started (" (deleted)") still counts.
  static std::optional<platform::RunningApplication> programFor(std::string executable);

 private:
  std::string proc_;
};

}  // namespace tavrin::linux_os
