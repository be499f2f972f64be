#pragma once

#include <systemd/sd-bus.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Platform/Workspace.h"
#include "Platform/linux/desktop/BusLoop.h"
#include "Platform/linux/desktop/DesktopEntries.h"
#include "Platform/linux/desktop/FrontApplicationMonitor.h"

namespace tavrin::linux_os {

// The application in front on GNOME Shell and on KDE Plasma's KWin. Neither offers other programs
// a protocol for it; both run scripts of their own. The shell's script calls the method
// "Activated" (s application id, s window class) of interface
// "com.brackwell.Tavrin.FrontApplication" at the object of the same path under the session bus
// name "com.brackwell.Tavrin", which this monitor owns: GNOME Shell through the extension the
// package installs (the user enables it once), KWin through a script this monitor loads over
// D-Bus at start and unloads when it goes. A call is taken only from the connection that owns the
// shell's own bus name (org.gnome.Shell, org.kde.KWin) at that moment, so no other program of the
// session can tell a front application.
//
// The shell going from the bus, or the extension being switched off, makes the front application
// unknown, said once through `unknown`; a report after that makes it known again (`knownAgain`).
// A new shell is taken up as it comes: KWin gets the script again, GNOME Shell's extension reports
// on its own. Handlers run on the bus thread; the change handler when another application comes to
// the front. Any thread.
class ShellFrontApplication : public FrontApplicationMonitor {
 public:
  enum class Shell { gnomeShell, kwin };
  struct Handlers {
    ChangeHandler changed;
    std::function<void(const std::string& whyUnknown)> unknown;
    std::function<void()> knownAgain;
  };

  static constexpr const char* kBusName = "com.brackwell.Tavrin";
  static constexpr const char* kObjectPath = "/com/brackwell/Tavrin/FrontApplication";
  static constexpr const char* kInterface = "com.brackwell.Tavrin.FrontApplication";
  static constexpr const char* kExtensionUuid = "tavrin@brackwell.com";
  static constexpr const char* kKWinPluginName = "tavrin-front-application";

  // `bus` (the session bus) is owned from here on. None, with the reason, when there is no bus,
  // the shell is not on it, or another program holds the bus name.
  static std::unique_ptr<ShellFrontApplication> connect(Shell shell, sd_bus* bus, Handlers handlers,
                                                        std::string& whyNot);
  ~ShellFrontApplication() override;
  ShellFrontApplication(const ShellFrontApplication&) = delete;
  ShellFrontApplication& operator=(const ShellFrontApplication&) = delete;

  // None while nothing is in front or it is not known.
  std::optional<platform::RunningApplication> front() const override;

  static const char* shellName(Shell shell);  // "GNOME Shell", "KWin"

 private:
  ShellFrontApplication(Shell shell, sd_bus* bus, Handlers handlers);
  bool start(sd_bus* bus, std::string& whyNot);  // bus thread
  void takeUp(sd_bus* bus);                      // bus thread: a shell is on the bus
  void becomeUnknown(const std::string& why);    // bus thread
  // Bus thread: offers the script to KWin, again later while KWin is not ready for it.
  void offerKWinScript(sd_bus* bus, const std::string& owner, int attempt);
  bool loadKWinScript(sd_bus* bus);    // bus thread
  void unloadKWinScript(sd_bus* bus);  // bus thread
  void waitForFirstReport();

  static int activated(sd_bus_message* message, void* context, sd_bus_error* error);
  static int ownerChanged(sd_bus_message* message, void* context, sd_bus_error* error);
  static int extensionStateChanged(sd_bus_message* message, void* context, sd_bus_error* error);

  const Shell shell_;
  const Handlers handlers_;
  DesktopEntries entries_;
  // Bus thread only.
  std::string shellOwner_;  // the unique name owning the shell's bus name; empty while none
  bool known_ = false;
  bool saidUnknown_ = false;  // once per stretch of not knowing
  bool announcing_ = false;   // changes are reported once connecting is over
  bool going_ = false;        // set by the destructor: no script is offered any more
  std::optional<platform::RunningApplication> lastFront_;
  std::string scriptPath_;  // the KWin script's file while it exists
  sd_bus_slot* object_ = nullptr;
  sd_bus_slot* ownerMatch_ = nullptr;
  sd_bus_slot* extensionMatch_ = nullptr;
  mutable std::mutex mutex_;  // guards front_ and reported_
  std::condition_variable firstReport_;
  bool reported_ = false;
  std::optional<platform::RunningApplication> front_;
  BusLoop loop_;  // last: its thread stops first
};

}  // namespace tavrin::linux_os
