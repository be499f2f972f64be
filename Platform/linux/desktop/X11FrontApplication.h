#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "Platform/Workspace.h"
#include "Platform/linux/desktop/DesktopEntries.h"
#include "Platform/linux/desktop/FrontApplicationMonitor.h"

struct xcb_connection_t;

namespace tavrin::linux_os {

// The application in front on an X11 desktop: the window manager's _NET_ACTIVE_WINDOW on the
// root window, followed through PropertyNotify on a connection of its own, served by one thread
// that sleeps in poll(2) until the X server or the destructor wakes it. The window's application
// is identified by its desktop file's id (found from its application id or WM_CLASS), mapped to
// the engine's identifiers where the table has them, and named by the desktop file's Name (else
// the WM_CLASS class). The change handler runs on that thread when another application comes to
// the front.
class X11FrontApplication : public FrontApplicationMonitor {
 public:
  // None, with the reason, when there is no X display or its window manager does not publish the
  // active window. `display` none: $DISPLAY.
  static std::unique_ptr<X11FrontApplication> connect(const std::optional<std::string>& display,
                                                      ChangeHandler changed, std::string& whyNot);
  ~X11FrontApplication() override;
  X11FrontApplication(const X11FrontApplication&) = delete;
  X11FrontApplication& operator=(const X11FrontApplication&) = delete;

  // None while no window is active.
  std::optional<platform::RunningApplication> front() const override;

 private:
  struct Atoms {
    std::uint32_t activeWindow = 0;
    std::uint32_t supported = 0;
    std::uint32_t gtkApplicationId = 0;
    std::uint32_t utf8String = 0;
  };

  X11FrontApplication(xcb_connection_t* connection, std::uint32_t root, Atoms atoms,
                      ChangeHandler changed);
  void run();
  void refresh(bool notify);  // monitor thread (and the constructor, before it starts)
  std::optional<WindowClass> classOf(std::uint32_t window) const;

  xcb_connection_t* connection_;
  const std::uint32_t root_;
  const Atoms atoms_;
  const ChangeHandler changed_;
  DesktopEntries entries_;
  int wakeFd_ = -1;
  mutable std::mutex mutex_;  // guards front_
  std::optional<platform::RunningApplication> front_;
  std::thread thread_;
};

}  // namespace tavrin::linux_os
