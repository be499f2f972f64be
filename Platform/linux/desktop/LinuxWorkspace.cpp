/*
 * Chooses how to learn the front application from the session's environment, connects to that
 * source and to the login manager, and turns their news into workspace notifications. The sources
 * report on threads of their own; their handlers go through post, which runs the matching
 * observers on the main queue. The observer table is shared with the queued work and guarded by
 * its mutex. Programs and addresses are opened as new processes, which are reaped in the
 * background.
 */
#include "Platform/linux/desktop/LinuxWorkspace.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "Platform/linux/desktop/ShellFrontApplication.h"
#include "Platform/linux/desktop/WaylandFrontApplication.h"
#include "Platform/linux/desktop/X11FrontApplication.h"
#include "Platform/linux/system/PosixProcesses.h"

namespace tavrin::linux_os {
namespace {

// An empty variable counts as unset, so callers can test for presence alone.
std::optional<std::string> environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

bool currentDesktopIs(const std::string& name) {
  // The list is separated by colons, and wrapping both sides in them makes only whole entries
  // match: "ubuntu:GNOME" becomes ":ubuntu:GNOME:" and contains ":GNOME:", while "GNOME-Classic"
  // does not.
  const std::string desktops = ":" + environment("XDG_CURRENT_DESKTOP").value_or("") + ":";
  return desktops.find(":" + name + ":") != std::string::npos;
}

}  // namespace

FrontApplicationSource FrontApplicationSource::fromEnvironment() {
  const auto session = environment("XDG_SESSION_TYPE");
  // An unset session type also differs from "x11", so $WAYLAND_DISPLAY alone is enough to get
  // here. GNOME and KDE are decided by name before a compositor is asked. If none answers, the X11
  // check below still gets its turn.
  if (session != "x11" && (environment("WAYLAND_DISPLAY") || session == "wayland")) {
    if (currentDesktopIs("GNOME")) return {Kind::gnomeShell, ""};
    if (currentDesktopIs("KDE")) return {Kind::kwin, ""};
    if (WaylandFrontApplication::compositorAnswers()) return {Kind::wayland, ""};
  }
  if (environment("DISPLAY")) return {Kind::x11, ""};
  return {Kind::unknown, "neither a Wayland compositor nor an X11 display"};
}

std::string LinuxWorkspace::unknownFrontText(const std::string& reason) {
  return "com-brackwell-Tavrin The front application cannot be known here (" + reason +
         "): per-application lists cannot apply, gestures stay on in every application";
}

LinuxWorkspace::LinuxWorkspace(BundleLayout layout, platform::DispatchQueue& mainQueue,
                               platform::SystemLog& log, FrontApplicationSource front,
                               sd_bus* loginBus)
    : mainQueue_(mainQueue), log_(log), opener_(std::move(layout)) {
  // Starts as the source's own reason, which is what gets logged for Kind::unknown; connect takes
  // it by reference to put its own reason there when it fails.
  std::string whyUnknown = front.whyUnknown;
  auto activated = [this](const platform::RunningApplication& application) {
    post({platform::WorkspaceNotificationName::didActivateApplication,
          {{platform::kWorkspaceApplicationKey, application}}});
  };
  if (front.kind == FrontApplicationSource::Kind::x11)
    front_ = X11FrontApplication::connect(std::nullopt, activated, whyUnknown);
  if (front.kind == FrontApplicationSource::Kind::wayland)
    front_ = WaylandFrontApplication::connect(std::nullopt, activated, whyUnknown);
  if (front.kind == FrontApplicationSource::Kind::gnomeShell ||
      front.kind == FrontApplicationSource::Kind::kwin) {
    const auto shell = front.kind == FrontApplicationSource::Kind::gnomeShell
                           ? ShellFrontApplication::Shell::gnomeShell
                           : ShellFrontApplication::Shell::kwin;
    // The unknown handler can already run on the bus thread while connect is at work, before
    // front_ is assigned. It therefore relies on nothing but log_, which is set by then.
    ShellFrontApplication::Handlers handlers{
        activated,
        [this](const std::string& why) {
          log_.write(platform::SystemLogLevel::info, unknownFrontText(why));
        },
        [this, shell] {
          log_.write(platform::SystemLogLevel::info,
                     std::string("com-brackwell-Tavrin The front application is known again "
                                 "from ") +
                         ShellFrontApplication::shellName(shell));
        }};
    front_ = ShellFrontApplication::connect(shell, BusLoop::openSession(), std::move(handlers),
                                            whyUnknown);
  }
  // A shell monitor that connected without knowing the front application is not null; its unknown
  // handler has written this line by itself, so it is not written twice.
  if (!front_) {
    log.write(platform::SystemLogLevel::info, unknownFrontText(whyUnknown));
  }
  if (loginBus != nullptr) {
    login_ = std::make_unique<LogindMonitor>(
        loginBus,
        LogindMonitor::Handlers{
            [this] {
              post({platform::WorkspaceNotificationName::didWake, {}});
            },
            [this] {
              post({platform::WorkspaceNotificationName::sessionDidBecomeActive, {}});
            }},
        ::getpid());
  }
}

// Members are destroyed in reverse order, so login_ and front_, whose handlers call post, go
// before observers_ and the log reference they use.
LinuxWorkspace::~LinuxWorkspace() = default;

std::optional<platform::RunningApplication> LinuxWorkspace::frontmostApplication() const {
  if (!front_) return std::nullopt;
  return front_->front();
}

std::vector<platform::RunningApplication> LinuxWorkspace::runningApplications() const {
  std::vector<platform::RunningApplication> running = programs_.list(::getuid());
  // The front application is mostly a foreign program, which programs_ does not look for, so it is
  // added unless it is already in the list. Two processes of one of the project's programs give
  // two entries.
  if (auto front = frontmostApplication();
      front && std::find(running.begin(), running.end(), *front) == running.end())
    running.push_back(std::move(*front));
  return running;
}

bool LinuxWorkspace::openURL(const std::string& address) {
  // An address read as an option would make xdg-open do something else.
  if (address.empty() || address.front() == '-') return false;
  SpawnOptions options;
  options.newSession = true;
  const auto pid = spawnProgram("xdg-open", {address}, options);
  if (!pid) return false;
  // True says only that xdg-open was started; how it ended is not reported.
  reapInBackground(*pid);
  return true;
}

void LinuxWorkspace::openApplication(const platform::ApplicationReference& application,
                                     const std::vector<std::string>& arguments,
                                     platform::OpenApplicationCompletion completion) {
  const auto result = opener_.open(application, arguments);
  std::optional<std::string> error;
  // The result holds either the new process, first, or the text of an error, second. Either way
  // the completion runs later on the main queue, not inside this call, and gets no error on
  // success.
  if (result.index() == 0) {
    reapInBackground(std::get<0>(result));
  } else {
    error = std::get<1>(result);
  }
  if (completion)
    mainQueue_.async([completion = std::move(completion), error] { completion(error); });
}

platform::Workspace::Token LinuxWorkspace::addObserver(platform::WorkspaceNotificationName name,
                                                       Handler handler) {
  std::lock_guard lock(observers_->mutex);
  // Tokens count up from 1 and are not reused, so a late removal cannot hit a newer observer. The
  // map's order by token is also the order in which observers are called.
  const Token token = observers_->nextToken++;
  observers_->entries.emplace(token, std::make_pair(name, std::move(handler)));
  return token;
}

void LinuxWorkspace::removeObserver(Token token) {
  // Removing an unknown token does nothing. A notification whose handlers were already copied in
  // post can still reach the removed one once.
  std::lock_guard lock(observers_->mutex);
  observers_->entries.erase(token);
}

void LinuxWorkspace::post(platform::WorkspaceNotification notification) {
  // The work holds a share of the observer table instead of this, so it can still run after the
  // workspace is gone. Observers are looked up when it runs: one added between posting and running
  // is called too.
  mainQueue_.async([observers = observers_, notification = std::move(notification)] {
    std::vector<Handler> handlers;
    {
      std::lock_guard lock(observers->mutex);
      for (const auto& [token, entry] : observers->entries) {
        if (entry.first == notification.name) handlers.push_back(entry.second);
      }
    }
    // Called from copies with the mutex released, so that a handler may add or remove observers,
    // itself included, without a deadlock.
    for (const Handler& handler : handlers) handler(notification);
  });
}

}  // namespace tavrin::linux_os
