#pragma once

#include <optional>
#include <string>

#include "Platform/LoginItems.h"
#include "Platform/linux/system/BundleLayout.h"

namespace tavrin::linux_os {

// Login items as XDG autostart entries: enabling the launcher writes
// "<config>/autostart/com.brackwell.TavrinLauncher.desktop" (config = $XDG_CONFIG_HOME when it is
// an absolute path, else ~/.config), which starts the launcher's executable at login; disabling
// removes it. The file is replaced atomically (temporary file in the same directory, fsync,
// rename, fsync of the directory), so a session starting meanwhile sees the old entry or the new
// one, never a part. Only the launcher's identifier is known; others fail. Any thread.
class XdgLoginItems : public platform::LoginItems {
 public:
  // `autostartDirectory` none: found from the environment at every call.
  XdgLoginItems(BundleLayout layout, std::optional<std::string> autostartDirectory = std::nullopt)
      : layout_(std::move(layout)), autostartDirectory_(std::move(autostartDirectory)) {}

  bool SMLoginItemSetEnabled(const std::string& bundleId, bool enabled) override;

  // "$XDG_CONFIG_HOME/autostart" or "$HOME/.config/autostart"; none without either.
  static std::optional<std::string> defaultAutostartDirectory();
  // The entry's text for a program, none when its path cannot be written into an Exec line
  // (not absolute, or holding control characters).
  static std::optional<std::string> entryText(const std::string& programPath);

 private:
  BundleLayout layout_;
  std::optional<std::string> autostartDirectory_;
};

}  // namespace tavrin::linux_os
