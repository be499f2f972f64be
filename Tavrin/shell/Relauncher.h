#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Platform.h"
#include "Tavrin/settings/SettingsCatalogue.h"

namespace tavrin {

// The application's ways of restarting itself (the case of `helperRelaunch` picks one) and the
// wait for the launcher's pong. Owned by the application delegate for the whole run. Main thread
// only; the open completions come back on the main queue.
//
// The shell commands never carry the bundle path in their text: it is the shell's first
// positional parameter (`sh -c 'sleep 2.0; open "$1"' sh PATH`), so quotes, `$` or
// backquotes in the path cannot change what the shell runs. They open the application with the
// platform's opener, which the processes port names.
class Relauncher {
 public:
  static constexpr const char* kPongName = "com.brackwell.Tavrin.pong";
  static constexpr const char* kApplicationName = "Tavrin";
  static constexpr const char* kShellPath = "/bin/sh";
  // Used for a delay that is not a finite number.
  static constexpr double kFallbackDelaySeconds = 1.0;
  // The longest relaunch delay: a day. Beyond it the application would seem gone for good, and a
  // huge number would not even be readable by the launcher.
  static constexpr double kMaxDelaySeconds = 86400.0;
  static constexpr double kBackupDelaySeconds = 5.0;
  // How long a relaunch through the launcher waits for its pong (the launcher answers as it
  // starts); a pong later than that is ignored, so it cannot end the application long after.
  static constexpr double kPongWaitSeconds = 30.0;

  // `killLauncher` tells a running launcher to quit.
  Relauncher(platform::Platform& platform, SettingsCatalogue& settings, std::string launcherName,
             std::function<void()> killLauncher);
  ~Relauncher();
  Relauncher(const Relauncher&) = delete;
  Relauncher& operator=(const Relauncher&) = delete;

  void relaunchWithChosenMethod(double delaySeconds);

  void relaunchByOpenPath(bool terminate, double delaySeconds);
  void relaunchByOpenName(bool terminate, double delaySeconds);
  void relaunchByBundleId();
  void relaunchByKill();
  void helperRelaunch(double delaySeconds);
  void helperRelaunchWithBackup(double delaySeconds);

  void receivePong();
  bool terminateOnHelperPong() const { return terminateOnHelperPong_; }

  // The launcher's bundle inside this application's bundle.
  std::string launcherPath() const;

  // The delay as a shell command writes it: the shortest decimal that reads back as the value,
  // with at least one fractional digit ("2.0", "1.5", "0.2").
  static std::string delayText(double seconds);
  // The delay in whole seconds, truncated toward zero, for the launcher's argument ("2", "1").
  static std::string wholeSecondsText(double seconds);
  // The delay within 0 to `kMaxDelaySeconds`, or `kFallbackDelaySeconds` when it is not a finite
  // number.
  static double usableDelay(double seconds);

 private:
  void runShell(const std::string& command, const std::optional<std::string>& positional);
  // Steps shared by both launcher relaunches: quit an old launcher, listen for the pong, log.
  // Returns the launcher's arguments. `operation` is the caller's name for the log.
  std::vector<std::string> prepareLauncher(double delaySeconds, const char* operation);
  // A pong ends the application from now on, for `kPongWaitSeconds`; then the wait ends and the
  // log says so.
  void waitForPong();
  // The opener as the shell commands name it.
  std::string opener() const;
  [[noreturn]] void terminateApplication();

  platform::Platform& platform_;
  SettingsCatalogue& settings_;
  const std::string launcherName_;
  const std::function<void()> killLauncher_;
  bool terminateOnHelperPong_ = false;
  std::uint64_t pongWaits_ = 0;  // counts the waits, so that only the latest one expires
  std::optional<platform::DistributedNotificationCenter::Token> pongSubscription_;
};

}  // namespace tavrin
