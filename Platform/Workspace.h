#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tavrin::platform {

struct RunningApplication {
  std::optional<std::string> bundleIdentifier;
  std::optional<std::string> localizedName;
  friend bool operator==(const RunningApplication&, const RunningApplication&) = default;
};

// The workspace's notifications the application follows.
enum class WorkspaceNotificationName { didActivateApplication, didWake, sessionDidBecomeActive };

// The user information of a workspace notification: under "NSWorkspaceApplicationKey" the
// application concerned. A value of another kind stands for anything a receiver does not expect.
using WorkspaceUserInfoValue = std::variant<RunningApplication, std::string>;
inline constexpr const char* kWorkspaceApplicationKey = "NSWorkspaceApplicationKey";

struct WorkspaceNotification {
  WorkspaceNotificationName name;
  std::map<std::string, WorkspaceUserInfoValue, std::less<>> userInfo;
};

// The window system's workspace: the applications and what the user does with them.
class Workspace {
 public:
  using Handler = std::function<void(const WorkspaceNotification&)>;
  using Token = std::uint64_t;

  virtual ~Workspace() = default;
  // The application in front; none when there is none.
  virtual std::optional<RunningApplication> frontmostApplication() const = 0;
  virtual std::vector<RunningApplication> runningApplications() const = 0;
  // Asks the system to open the address; false when it would not.
  virtual bool openURL(const std::string& address) = 0;
  // Handlers run on the main queue.
  virtual Token addObserver(WorkspaceNotificationName name, Handler handler) = 0;
  virtual void removeObserver(Token token) = 0;
};

}  // namespace tavrin::platform
