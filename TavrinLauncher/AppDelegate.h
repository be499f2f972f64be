#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Platform.h"

namespace tavrin::launcher {

// The login-item launcher: answers every start with the pong, starts the application when it is
// not running (after the given seconds and with a short back-off when relaunching), tries again
// a few times when the application cannot be started, and always ends itself a few seconds after
// its work is done, or 8 s after the application tells it to.
// Main thread and main queue only; `terminate` hops to the main thread from elsewhere.
class AppDelegate {
 public:
  static constexpr const char* kPongName = "com.brackwell.Tavrin.pong";
  static constexpr const char* kTerminateName = "com.brackwell.Tavrin.terminateLauncher";
  static constexpr const char* kRelaunchArgument = "relaunch";
  static constexpr std::int64_t kTerminateDelaySeconds = 8;
  // The waits before each new start when the application could not be started (a package being
  // upgraded, a process table full); after the last the launcher gives up and logs an error.
  static constexpr std::array<std::int64_t, 3> kLaunchRetryDelaysSeconds = {1, 2, 4};

  // The three looks at the application while an old instance may still be quitting.
  enum class LaunchCheck {
    first,   // n seconds after the request
    second,  // n + 1 seconds after the first
    third,   // n + 2 seconds after the second; then the launcher gives up
  };

  explicit AppDelegate(platform::Platform& platform);
  ~AppDelegate();
  AppDelegate(const AppDelegate&) = delete;
  AppDelegate& operator=(const AppDelegate&) = delete;

  void applicationDidFinishLaunching();
  void initializeLogging();
  void attemptLaunchWithBackoff(std::int64_t seconds);
  void launchMainApp();
  void delayedTerminate(std::int64_t seconds);
  void terminateAfterEight();
  [[noreturn]] void terminate();
  // Looked up anew at every call.
  bool isMainAppRunning() const;

  // The seconds after the first "relaunch": none when nothing follows it, or when what follows is
  // empty or does not read completely as a base-10 integer (an optional sign accepted). Also none
  // without "relaunch"; `containsRelaunch` tells the two apart.
  static std::optional<std::int64_t> relaunchSeconds(const std::vector<std::string>& args);
  static bool containsRelaunch(const std::vector<std::string>& args);
  // The application's executable from the launcher's own bundle path: the last three components
  // dropped, then "MacOS" and the application's name.
  static std::string mainExecutablePath(const std::string& launcherBundlePath,
                                        const std::string& appName);
  // ["a", "b"]
  static std::string argumentsText(const std::vector<std::string>& args);

  const std::string mainAppIdentifier = "com.brackwell.Tavrin";
  const std::string appName = "Tavrin";

 private:
  void runLaunchCheck(LaunchCheck check, std::int64_t seconds);
  // `retries`: the starts of this launch that failed before this one.
  void openMainApp(const std::string& path, std::size_t retries);
  void mainAppOpened(const std::string& path, std::size_t retries,
                     const std::optional<std::string>& error);

  platform::Platform& platform_;
  std::optional<platform::DistributedNotificationCenter::Token> terminateSubscription_;
};

}  // namespace tavrin::launcher
