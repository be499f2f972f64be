#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "Platform/Application.h"
#include "Platform/BundleInfo.h"
#include "Platform/Dialogs.h"
#include "Platform/StatusBarItem.h"
#include "Platform/ViewerWindows.h"

namespace tavrin::programs {

// The ports a program's interface toolkit provides: its windows and menus, its status item, its
// alerts, the touch viewer, and the string tables of its bundle. Made on first use, so a program
// without windows (the launcher) never starts the widget toolkit. Main thread only.
class InterfacePorts {
 public:
  virtual ~InterfacePorts() = default;
  virtual platform::Application& application() = 0;
  virtual platform::StatusBar& statusBar() = 0;
  virtual platform::Dialogs& dialogs() = 0;
  virtual platform::ViewerWindows& viewerWindows() = 0;
  // Where the touch viewer finds a device's name for its window's title, from the device id.
  virtual void nameViewersBy(std::function<std::optional<std::string>(std::uint64_t)> name) = 0;
  // The bundle with its string tables translated; `bundle` stays the source of everything else.
  virtual platform::BundleInfo& translatedBundle(const platform::BundleInfo& bundle) = 0;
};

}  // namespace tavrin::programs
