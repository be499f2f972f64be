#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Workspace.h"
#include "Platform/linux/desktop/DesktopEntries.h"
#include "Platform/linux/desktop/FrontApplicationMonitor.h"

struct wl_display;
struct wl_registry;
struct zwlr_foreign_toplevel_manager_v1;
struct zwlr_foreign_toplevel_handle_v1;

namespace tavrin::linux_os {

// The application in front on a wlroots compositor (sway, labwc, Wayfire, Hyprland, …):
// the foreign toplevel management protocol names every toplevel window with its app_id and says
// which one is activated. A connection of its own is served by one thread that sleeps in poll(2)
// until the compositor or the destructor wakes it. The app_id leads to the application the way
// X11's WM_CLASS does (DesktopEntries::applicationFor). The change handler runs on that thread
// when another application comes to the front.
class WaylandFrontApplication : public FrontApplicationMonitor {
 public:
  // None, with the reason, when no compositor answers or it does not offer the protocol.
  // `display` none: $WAYLAND_DISPLAY (a socket name in $XDG_RUNTIME_DIR, or a path).
  static std::unique_ptr<WaylandFrontApplication> connect(const std::optional<std::string>& display,
                                                          ChangeHandler changed,
                                                          std::string& whyNot);
  // Whether a compositor accepts a connection at $WAYLAND_DISPLAY.
  static bool compositorAnswers();

  ~WaylandFrontApplication() override;
  WaylandFrontApplication(const WaylandFrontApplication&) = delete;
  WaylandFrontApplication& operator=(const WaylandFrontApplication&) = delete;

  // None while no toplevel is activated.
  std::optional<platform::RunningApplication> front() const override;

 private:
  // One toplevel window. Its events change the pending values; its done event applies them.
  struct Toplevel {
    WaylandFrontApplication* owner = nullptr;
    zwlr_foreign_toplevel_handle_v1* handle = nullptr;
    std::string pendingAppId;
    bool pendingActivated = false;
    std::optional<std::string> appId;  // none until the first done
    bool activated = false;
    std::uint64_t activatedAt = 0;  // the order of activation, when several say they are
    platform::RunningApplication application;
  };
  struct Listeners;

  WaylandFrontApplication(wl_display* display, ChangeHandler changed);
  bool bind(std::string& whyNot);  // before the thread starts
  void run();
  void applyPending(Toplevel& toplevel);  // the toplevel's done event
  void removeClosed(Toplevel& toplevel);  // the toplevel's closed event
  void refresh();                         // after a change of a toplevel

  wl_display* const display_;
  const ChangeHandler changed_;
  wl_registry* registry_ = nullptr;
  zwlr_foreign_toplevel_manager_v1* manager_ = nullptr;
  std::uint32_t managerName_ = 0;  // the compositor's global, 0 while none is offered
  // Touched by the monitor thread only, and by bind before it starts.
  std::vector<std::unique_ptr<Toplevel>> toplevels_;
  std::uint64_t activations_ = 0;
  std::optional<platform::RunningApplication> lastFront_;  // the last one reported, or the first
  bool announcing_ = false;  // changes are reported once the first look is over
  DesktopEntries entries_;
  int wakeFd_ = -1;
  mutable std::mutex mutex_;  // guards front_
  std::optional<platform::RunningApplication> front_;
  std::thread thread_;
};

}  // namespace tavrin::linux_os
