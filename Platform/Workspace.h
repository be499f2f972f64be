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

// Which application an open request means: its bundle's path, its bundle identifier or its name.
struct ApplicationReference {
  enum class Kind { path, bundleIdentifier, name };
  Kind kind = Kind::path;
  std::string value;
};

// The end of an open request: none when the application was opened, else the error's localized
// description.
using OpenApplicationCompletion = std::function<void(const std::optional<std::string>& error)>;

// The window system's workspace: the applications and what the user does with them.
class Workspace {
 public:
  using Handler = std::function<void(const WorkspaceNotification&)>;
  using Token = std::uint64_t;

  virtual ~Workspace() = default;
  // The application in front; none when there is none.
  virtual std::optional<RunningApplication> frontmostApplication() const = 0;
  virtual std::vector<RunningApplication> runningApplications() const = 0;
  // What the user can do so that the application in front becomes known, when it is unknown for
  // want of a step of the user's (an extension of the desktop to switch on); none otherwise.
  virtual std::optional<std::string> frontApplicationAdvice() const = 0;
  // Asks the system to open the address; false when it would not.
  virtual bool openURL(const std::string& address) = 0;
  // Opens the application (starts it, or brings a running one forward), handing it the
  // arguments. The completion, when there is one, runs on the main queue once the request has
  // been handled, never inside this call.
  virtual void openApplication(const ApplicationReference& application,
                               const std::vector<std::string>& arguments,
                               OpenApplicationCompletion completion) = 0;
  // Handlers run on the main queue.
  virtual Token addObserver(WorkspaceNotificationName name, Handler handler) = 0;
  virtual void removeObserver(Token token) = 0;
};

}  // namespace tavrin::platform
