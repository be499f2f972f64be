#include "Tavrin/shell/Relauncher.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "Logging/Logging.h"

namespace tavrin {
namespace {

// The open completions log under the operation that asked for the open.
void logInfo(std::string message, const char* operation, int line) {
  Logging::info([&message] { return message; }, __FILE__, operation, line);
}

// Fixed notation keeps exponents out of the text. The shortest fixed form of a finite double stays
// under 400 characters, so the 512-byte buffer is large enough.
std::string shortestFixed(double value) {
  char buffer[512];
  std::to_chars_result result{};
  // A value that came from a float setting reads back from the float's shorter digits ("0.2",
  // not "0.20000000298023224").
  const bool fitsFloat = std::fabs(value) <= static_cast<double>(std::numeric_limits<float>::max());
  // The range test comes first because converting a double beyond float's range is undefined.
  if (fitsFloat && static_cast<double>(static_cast<float>(value)) == value) {
    result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<float>(value),
                           std::chars_format::fixed);
  } else {
    result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  }
  return std::string(buffer, result.ptr);
}

}  // namespace

Relauncher::Relauncher(platform::Platform& platform, SettingsCatalogue& settings,
                       std::string launcherName, std::function<void()> killLauncher)
    : platform_(platform),
      settings_(settings),
      launcherName_(std::move(launcherName)),
      killLauncher_(std::move(killLauncher)) {}

Relauncher::~Relauncher() {
  // The subscription's handler captures this, so it must not outlive the object.
  if (pongSubscription_) platform_.distributedNotificationCenter().unsubscribe(*pongSubscription_);
}

double Relauncher::usableDelay(double seconds) {
  if (!std::isfinite(seconds)) return kFallbackDelaySeconds;
  return std::clamp(seconds, 0.0, kMaxDelaySeconds);
}

std::string Relauncher::delayText(double seconds) {
  double value = usableDelay(seconds);
  if (value == 0.0) value = 0.0;  // no "-0.0"
  std::string text = shortestFixed(value);
  // Whole values leave shortestFixed without a point, so 2.0 arrives as "2" and becomes "2.0"
  // here.
  if (text.find('.') == std::string::npos) text += ".0";
  return text;
}

std::string Relauncher::wholeSecondsText(double seconds) {
  double whole = std::trunc(usableDelay(seconds));
  // Truncating -0.4 gives -0.0, which equals zero and is replaced so that the text is "0".
  if (whole == 0.0) whole = 0.0;
  return shortestFixed(whole);
}

std::string Relauncher::launcherPath() const {
  return platform_.bundleInfo().bundlePath() + "/Contents/Library/LoginItems/" + launcherName_ +
         ".app";
}

void Relauncher::relaunchWithChosenMethod(double delaySeconds) {
  const double d = usableDelay(delaySeconds);
  if (!(d == delaySeconds)) {
    TAVRIN_LOG_WARNING("Relaunch delay " + shortestFixed(delaySeconds) +
                       " is out of range; using " + delayText(d) + " seconds");
  }
  switch (settings_.helperRelaunch.value()) {
    case RestartOnWake::process:
      relaunchByOpenPath(true, d);
      return;
    case RestartOnWake::disabled:
      return;
    case RestartOnWake::helper:
      helperRelaunch(d);
      return;
    case RestartOnWake::processThenHelper:
      relaunchByOpenName(false, d);
      helperRelaunch(d + 3.0);
      return;
    case RestartOnWake::launchedProcess:
      relaunchByBundleId();
      return;
    case RestartOnWake::killAndOpen:
      relaunchByKill();
      return;
    case RestartOnWake::processOpenA:
      relaunchByOpenName(true, d);
      return;
    case RestartOnWake::helperThenOpenA:
      helperRelaunchWithBackup(d);
      return;
  }
}

void Relauncher::runShell(const std::string& command,
                          const std::optional<std::string>& positional) {
  std::vector<std::string> arguments = {"-c", command};
  if (positional) {
    // `sh -c COMMAND NAME ARG`: NAME becomes $0 and ARG $1, so the command reads the path from
    // "$1" and the path itself is never parsed as shell text.
    arguments.push_back("sh");
    arguments.push_back(*positional);
  }
  platform_.processes().launch(kShellPath, arguments, true);
}

void Relauncher::relaunchByOpenPath(bool terminate, double delaySeconds) {
  runShell("sleep " + delayText(delaySeconds) + "; " + opener() + " \"$1\"",
           platform_.bundleInfo().bundlePath());
  if (terminate) terminateApplication();
}

void Relauncher::relaunchByOpenName(bool terminate, double delaySeconds) {
  runShell("sleep " + delayText(delaySeconds) + "; " + opener() + " -a " + kApplicationName,
           std::nullopt);
  if (terminate) terminateApplication();
}

void Relauncher::relaunchByBundleId() {
  const std::string bundleId =
      platform_.bundleInfo().bundleIdentifier().value_or("com.brackwell.Tavrin");
  platform_.processes().launch(platform_.processes().openToolPath(), {"-b", bundleId}, false);
  terminateApplication();
}

void Relauncher::relaunchByKill() {
  // The shell ends this process with signal 9 and then opens the bundle as a new instance.
  runShell("kill -9 " + std::to_string(platform_.processes().processIdentifier()) + "; " +
               opener() + " \"$1\"",
           platform_.bundleInfo().bundlePath());
}

std::vector<std::string> Relauncher::prepareLauncher(double delaySeconds, const char* operation) {
  killLauncher_();
  if (!pongSubscription_) {
    // One subscription serves every relaunch of the run.
    pongSubscription_ = platform_.distributedNotificationCenter().subscribe(
        kPongName, platform_.bundleInfo().bundleIdentifier().value_or("com.brackwell.Tavrin"),
        [this](const std::string&, const std::optional<std::string>&) { receivePong(); });
  }
  logInfo("Launching Tavrin helper", operation, __LINE__);
  return {"relaunch", wholeSecondsText(delaySeconds)};
}

void Relauncher::helperRelaunch(double delaySeconds) {
  const std::vector<std::string> arguments = prepareLauncher(delaySeconds, "helperRelaunch");
  waitForPong();
  platform_.workspace().openApplication(
      {platform::ApplicationReference::Kind::path, launcherPath()}, arguments,
      [this](const std::optional<std::string>& error) {
        if (error) {
          logInfo("Unable to open helper: " + *error, "helperRelaunch", __LINE__);
          terminateOnHelperPong_ = false;
        } else {
          logInfo("Succesfully launched helper.", "helperRelaunch", __LINE__);
        }
      });
}

void Relauncher::helperRelaunchWithBackup(double delaySeconds) {
  const std::vector<std::string> arguments =
      prepareLauncher(delaySeconds, "helperRelaunchWithBackup");
  platform_.workspace().openApplication(
      {platform::ApplicationReference::Kind::path, launcherPath()}, arguments,
      [this](const std::optional<std::string>& error) {
        if (error) {
          logInfo("Unable to open helper: " + *error, "helperRelaunchWithBackup", __LINE__);
          return;
        }
        logInfo("Succesfully launched helper. Terminating.", "helperRelaunchWithBackup", __LINE__);
        // Set only after a successful open, unlike in helperRelaunch. While the flag is false
        // receivePong ignores a pong, and the backup below then does the restart.
        terminateOnHelperPong_ = true;
        platform_.dispatch().mainQueue().asyncAfter(kBackupDelaySeconds, [this] {
          // Five seconds on, a flag still set means no pong has ended the process, so the restart
          // goes through the shell with "sleep 1.0".
          if (!terminateOnHelperPong_) return;
          terminateOnHelperPong_ = false;
          relaunchByOpenName(true, 1.0);
        });
      });
}

void Relauncher::receivePong() {
  // The subscription outlasts a single relaunch, so a pong can arrive with none pending; the flag
  // filters it out.
  if (!terminateOnHelperPong_) return;
  TAVRIN_LOG_INFO("Received response from launcher, terminating");
  terminateApplication();
}

void Relauncher::waitForPong() {
  terminateOnHelperPong_ = true;
  const std::uint64_t wait = ++pongWaits_;
  platform_.dispatch().mainQueue().asyncAfter(kPongWaitSeconds, [this, wait] {
    // A later relaunch waits on its own; a pong already ended the application.
    if (wait != pongWaits_ || !terminateOnHelperPong_) return;
    terminateOnHelperPong_ = false;
    const std::string message = "The launcher did not answer within " +
                                delayText(kPongWaitSeconds) +
                                " seconds; Tavrin keeps running and was not restarted";
    Logging::warning([&message] { return message; }, __FILE__, "waitForPong", __LINE__);
  });
}

std::string Relauncher::opener() const {
  return platform_.processes().openToolCommand();
}

void Relauncher::terminateApplication() {
  Logging::flush();
  if (platform_.dispatch().isMainThread()) platform_.application().terminate(std::nullopt);
  platform_.dispatch().mainQueue().sync(
      [this] { platform_.application().terminate(std::nullopt); });
  // The main thread has ended the process; nothing comes back here.
  std::abort();
}

}  // namespace tavrin
