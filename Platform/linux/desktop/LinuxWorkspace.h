#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Platform/Dispatch.h"
#include "Platform/SystemLog.h"
#include "Platform/Workspace.h"
#include "Platform/linux/desktop/FrontApplicationMonitor.h"
#include "Platform/linux/desktop/LogindMonitor.h"
#include "Platform/linux/desktop/RunningPrograms.h"
#include "Platform/linux/system/ApplicationOpener.h"

struct sd_bus;

namespace tavrin::linux_os {

// Where the front application can be learnt on this desktop, and if not, why not.
struct FrontApplicationSource {
  enum class Kind { x11, wayland, gnomeShell, kwin, unknown };
  Kind kind = Kind::unknown;
  std::string whyUnknown;

  // Wayland where a compositor answers at $WAYLAND_DISPLAY, unless $XDG_SESSION_TYPE says the
  // session is X11: there XWayland's X server knows only the windows of X clients, so X11 would
  // miss every native window coming to the front. In a Wayland session of GNOME or KDE Plasma
  // ($XDG_CURRENT_DESKTOP), whose compositors offer no protocol for it, the shell's own script
  // (ShellFrontApplication). X11 where $DISPLAY is set and no compositor answers. Whether the
  // chosen one tells the front application shows when the workspace connects to it.
  static FrontApplicationSource fromEnvironment();
};

// The desktop's workspace: the front application (X11, a wlroots compositor, GNOME Shell, KWin, or
// unknown), the
// project's own programs running, opening them (every open starts a new process, see
// ApplicationOpener), addresses through xdg-open, and the login manager's wake and session-active
// news.
//
// With the front application unknown, `frontmostApplication` is none and no activation is ever
// posted, so the application policy keeps describing the application itself and gestures stay
// on; the system log says once why per-application lists cannot apply. Observers run on the main
// queue. Any thread.
class LinuxWorkspace : public platform::Workspace {
 public:
  // `loginBus` (the system bus; none: no wake or session news) is owned from here on.
  LinuxWorkspace(BundleLayout layout, platform::DispatchQueue& mainQueue, platform::SystemLog& log,
                 FrontApplicationSource front, sd_bus* loginBus);
  ~LinuxWorkspace() override;

  std::optional<platform::RunningApplication> frontmostApplication() const override;
  std::vector<platform::RunningApplication> runningApplications() const override;
  bool openURL(const std::string& address) override;
  void openApplication(const platform::ApplicationReference& application,
                       const std::vector<std::string>& arguments,
                       platform::OpenApplicationCompletion completion) override;
  Token addObserver(platform::WorkspaceNotificationName name, Handler handler) override;
  void removeObserver(Token token) override;

  // The system log's line when the front application is unknown, with the reason.
  static std::string unknownFrontText(const std::string& reason);

 private:
  struct Observers {
    std::mutex mutex;  // guards entries and nextToken
    std::map<Token, std::pair<platform::WorkspaceNotificationName, Handler>> entries;
    Token nextToken = 1;
  };

  void post(platform::WorkspaceNotification notification);  // any thread

  platform::DispatchQueue& mainQueue_;
  platform::SystemLog& log_;
  ApplicationOpener opener_;
  RunningPrograms programs_;
  std::shared_ptr<Observers> observers_ = std::make_shared<Observers>();
  std::unique_ptr<FrontApplicationMonitor> front_;
  std::unique_ptr<LogindMonitor> login_;
};

}  // namespace tavrin::linux_os
