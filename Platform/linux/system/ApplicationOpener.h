#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Platform/Workspace.h"
#include "Platform/linux/system/BundleLayout.h"

namespace tavrin::linux_os {

// Opens the project's own two programs by bundle path, executable path, bundle identifier or
// name. Every open starts a new process in a session of its own: a relaunch relies on a fresh
// start, and the new process outlives the one that asked for it. Stateless; any thread.
class ApplicationOpener {
 public:
  explicit ApplicationOpener(BundleLayout layout) : layout_(std::move(layout)) {}

  // The program the reference means, or the reason there is none, worded for the user.
  std::variant<std::string, std::string> resolve(
      const platform::ApplicationReference& application) const;
  // Starts it with the arguments; the process id, or the error's description.
  std::variant<pid_t, std::string> open(const platform::ApplicationReference& application,
                                        const std::vector<std::string>& arguments) const;

  const BundleLayout& layout() const { return layout_; }

 private:
  BundleLayout layout_;
};

}  // namespace tavrin::linux_os
