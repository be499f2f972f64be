/*
 * Starts the main application on behalf of a helper process and then ends that helper. Once
 * launching has finished, it sets up logging, announces itself, listens for a terminate
 * notification, and then either waits for a running instance to quit or checks once and launches
 * at once. The waiting, retrying and quitting are chained as delayed blocks on the main queue,
 * with the attempt number carried from block to block as an argument rather than kept in a member.
 * Those blocks and the open callback hold a plain `this` and are not cancelled by the destructor,
 * so the delegate must outlive them.
 */
#include "TavrinLauncher/AppDelegate.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <memory>
#include <string_view>

#include "Logging/ConsoleDestination.h"
#include "Logging/FileDestination.h"
#include "Logging/Logging.h"

namespace tavrin::launcher {
namespace {

// Lines logged from scheduled work carry the operation that scheduled it.
void logInfo(std::string message, const char* operation, int line) {
  Logging::info([&message] { return message; }, __FILE__, operation, line);
}

void logError(std::string message, const char* operation, int line) {
  Logging::error([&message] { return message; }, __FILE__, operation, line);
}

// Empty pieces are dropped, so "/a//b/" gives "a" and "b", and an absolute path loses the mark
// that it was absolute. When no slash is left, find returns npos, which min clamps to the path's
// size; start then becomes size + 1 and the loop stops.
std::vector<std::string> pathComponents(const std::string& path) {
  std::vector<std::string> components;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    if (end > start) components.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return components;
}

}  // namespace

AppDelegate::AppDelegate(platform::Platform& platform) : platform_(platform) {}

AppDelegate::~AppDelegate() {
  // The token is set only once launching has finished, so a delegate destroyed earlier has nothing
  // to withdraw. Otherwise the handler, which captures `this`, must not remain subscribed after
  // the object is gone.
  if (terminateSubscription_) {
    platform_.distributedNotificationCenter().unsubscribe(*terminateSubscription_);
  }
}

void AppDelegate::initializeLogging() {
  // Written synchronously: the launcher's last lines come just before it ends, and queued writes
  // would end with the process.
  auto console = std::make_shared<ConsoleDestination>(platform_);
  console->useMacConsole = true;
  console->setBundleId(mainAppIdentifier);
  console->asynchronously = false;
  Logging::attachDestination(console);
  // Logging to a file is optional: without a support directory or a usable file, startup carries
  // on with the console alone.
  if (const auto support = Logging::applicationSupportDirectory()) {
    const std::string path = *support + "/" + appName + "/tavrinHelper.log";
    TAVRIN_LOG_INFO("Obtained support dir");
    if (auto file = FileDestination::forNewRun(path, platform_)) {
      file->asynchronously = false;
      Logging::attachDestination(file);
    }
  }
  if (const auto version = platform_.bundleInfo().infoValue("CFBundleVersion")) {
    TAVRIN_LOG_INFO("build " + *version);
  }
}

void AppDelegate::applicationDidFinishLaunching() {
  // Must come first, so that the lines logged by the steps below find their destinations attached.
  initializeLogging();

  platform_.distributedNotificationCenter().post(kPongName, mainAppIdentifier);
  TAVRIN_LOG_INFO("Pong sent");

  terminateSubscription_ = platform_.distributedNotificationCenter().subscribe(
      kTerminateName, mainAppIdentifier,
      [this](const std::string&, const std::optional<std::string>&) { terminateAfterEight(); });
  TAVRIN_LOG_INFO("Subscribed to terminate notification");

  const std::vector<std::string> args = platform_.processes().arguments();
  TAVRIN_LOG_INFO("Launcher initialized with args: " + argumentsText(args));

  if (containsRelaunch(args)) {
    // Without readable seconds nothing more happens: the launcher stays until the application
    // tells it to quit.
    if (const auto seconds = relaunchSeconds(args)) {
      TAVRIN_LOG_INFO("Relaunching app after seconds: " + std::to_string(*seconds));
      attemptLaunchWithBackoff(*seconds);
    }
    return;
  }
  if (isMainAppRunning()) {
    TAVRIN_LOG_INFO("Already running, closing helper");
    delayedTerminate(kTerminateDelaySeconds);
  } else {
    TAVRIN_LOG_INFO("Launching App");
    launchMainApp();
  }
}

// Asks the workspace afresh on each call, so the delayed checks notice an instance that has quit
// or started since the last one.
bool AppDelegate::isMainAppRunning() const {
  const std::vector<platform::RunningApplication> running =
      platform_.workspace().runningApplications();
  return std::any_of(running.begin(), running.end(), [this](const platform::RunningApplication& a) {
    return a.bundleIdentifier == mainAppIdentifier;
  });
}

// Each wait counts from the check before it, and grows by a second. With seconds = 5 the checks
// come about 5, 11 (5 + 6) and 18 (11 + 7) seconds after this call; the first that finds no
// running instance launches the application and ends the chain.
void AppDelegate::attemptLaunchWithBackoff(std::int64_t seconds) {
  platform_.dispatch().mainQueue().asyncAfter(static_cast<double>(seconds), [this, seconds] {
    runLaunchCheck(LaunchCheck::first, seconds);
  });
}

void AppDelegate::runLaunchCheck(LaunchCheck check, std::int64_t seconds) {
  if (!isMainAppRunning()) {
    launchMainApp();
    return;
  }
  const double n = static_cast<double>(seconds);
  platform::DispatchQueue& main = platform_.dispatch().mainQueue();
  switch (check) {
    case LaunchCheck::first:
      logInfo("Already running, waiting and retrying", "attemptLaunchWithBackoff", __LINE__);
      main.asyncAfter(n + 1, [this, seconds] { runLaunchCheck(LaunchCheck::second, seconds); });
      return;
    case LaunchCheck::second:
      logInfo("Still running after 2nd attempt. Trying one more time.", "attemptLaunchWithBackoff",
              __LINE__);
      main.asyncAfter(n + 2, [this, seconds] { runLaunchCheck(LaunchCheck::third, seconds); });
      return;
    case LaunchCheck::third:
      logInfo("Still running after 3rd attempt. Terminating.", "attemptLaunchWithBackoff",
              __LINE__);
      delayedTerminate(kTerminateDelaySeconds);
      return;
  }
}

void AppDelegate::launchMainApp() {
  const std::string path = mainExecutablePath(platform_.bundleInfo().bundlePath(), appName);
  TAVRIN_LOG_INFO("Launching at path " + path);
  openMainApp(path, 0);
}

// `retries` is the number of failed attempts before this one, 0 on the first. The path travels by
// value through the callback, since the caller's string may be gone when the result arrives.
void AppDelegate::openMainApp(const std::string& path, std::size_t retries) {
  platform_.workspace().openApplication(
      {platform::ApplicationReference::Kind::path, path}, {},
      [this, path, retries](const std::optional<std::string>& error) {
        mainAppOpened(path, retries, error);
      });
}

void AppDelegate::mainAppOpened(const std::string& path, std::size_t retries,
                                const std::optional<std::string>& error) {
  // The old instance has already quit: a start that fails and is not tried again leaves the user
  // without the application until the next login.
  if (!error) {
    delayedTerminate(kTerminateDelaySeconds);
    return;
  }
  // Tested before the table is indexed below. A table of three delays would allow four attempts:
  // retries 0, 1 and 2 each pick a delay, and a failure with retries = 3 gives up and reports 3 +
  // 1 attempts.
  if (retries == kLaunchRetryDelaysSeconds.size()) {
    logError("Unable to launch Tavrin after " + std::to_string(retries + 1) +
                 " attempts, giving up: " + *error,
             "launchMainApp", __LINE__);
    delayedTerminate(kTerminateDelaySeconds);
    return;
  }
  const std::int64_t delay = kLaunchRetryDelaysSeconds[retries];
  logInfo("Unable to launch Tavrin: " + *error + " (retrying in " + std::to_string(delay) + "s)",
          "launchMainApp", __LINE__);
  platform_.dispatch().mainQueue().asyncAfter(static_cast<double>(delay), [this, path, retries] {
    // Started meanwhile from elsewhere (the user, the session): one instance is enough.
    if (isMainAppRunning()) {
      logInfo("Already running, closing helper", "launchMainApp", __LINE__);
      delayedTerminate(kTerminateDelaySeconds);
      return;
    }
    logInfo("Launching at path " + path, "launchMainApp", __LINE__);
    openMainApp(path, retries + 1);
  });
}

void AppDelegate::delayedTerminate(std::int64_t seconds) {
  platform_.dispatch().mainQueue().asyncAfter(static_cast<double>(seconds), [this] {
    logInfo("Terminating after deadline", "delayedTerminate", __LINE__);
    terminate();
  });
}

void AppDelegate::terminateAfterEight() {
  // A termination already scheduled stays; whichever deadline comes first ends the process.
  TAVRIN_LOG_INFO("Received terminate notification");
  delayedTerminate(kTerminateDelaySeconds);
}

void AppDelegate::terminate() {
  TAVRIN_LOG_INFO("Terminating Helper");
  // Flushed before asking the application to quit, since that request may end the process without
  // returning here.
  Logging::flush();
  if (platform_.dispatch().isMainThread()) platform_.application().terminate(std::nullopt);
  platform_.dispatch().mainQueue().sync(
      [this] { platform_.application().terminate(std::nullopt); });
  std::abort();  // the main thread has ended the process
}

// Kept apart from reading the seconds, so that the argument with a missing or malformed number
// still counts as a relaunch and does not fall through to an immediate launch.
bool AppDelegate::containsRelaunch(const std::vector<std::string>& args) {
  return std::find(args.begin(), args.end(), kRelaunchArgument) != args.end();
}

std::optional<std::int64_t> AppDelegate::relaunchSeconds(const std::vector<std::string>& args) {
  const auto found = std::find(args.begin(), args.end(), kRelaunchArgument);
  // Only the first occurrence counts, and its value must be the very next argument.
  if (found == args.end() || std::next(found) == args.end()) return std::nullopt;
  std::string_view text = *std::next(found);
  // from_chars takes a leading minus but no plus; the digits after a sign must be all there is.
  bool negative = false;
  // At most one sign is removed: "+5" reads as 5, while "+-5" still has a minus left and fails the
  // digit check.
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty() ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::uint64_t magnitude = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
  // Digits alone can still be too large for 64 unsigned bits, which from_chars reports as an
  // error.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  constexpr auto maxMagnitude =
      static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (!negative && magnitude > maxMagnitude) return std::nullopt;
  // The negative range reaches one further than the positive: a magnitude of 9223372036854775808
  // is accepted with a minus and refused without.
  if (negative && magnitude > maxMagnitude + 1) return std::nullopt;
  // Negating while still unsigned avoids signed overflow at the lowest value. For "-5", 0 - 5
  // wraps to 2^64 - 5, which converts to -5.
  if (negative) return static_cast<std::int64_t>(0 - magnitude);
  return static_cast<std::int64_t>(magnitude);
}

std::string AppDelegate::mainExecutablePath(const std::string& launcherBundlePath,
                                            const std::string& appName) {
  std::vector<std::string> components = pathComponents(launcherBundlePath);
  // Climbs three levels from the launcher's bundle: "/A/M.app/Contents/Library/LoginItems/L.app"
  // becomes "/A/M.app/Contents", to which "MacOS" and the name are added. A path with fewer than
  // three components is cut to nothing instead of making the size wrap below zero.
  components.resize(components.size() >= 3 ? components.size() - 3 : 0);
  components.push_back("MacOS");
  components.push_back(appName);
  // Restores the leading slash lost in splitting; a relative or empty bundle path gives a relative
  // result.
  std::string path = !launcherBundlePath.empty() && launcherBundlePath.front() == '/' ? "/" : "";
  for (std::size_t i = 0; i < components.size(); ++i) {
    if (i > 0) path += "/";
    path += components[i];
  }
  return path;
}

// For the log only: quotes inside an argument are not escaped, so the text cannot be reliably
// split again. No arguments give "[]".
std::string AppDelegate::argumentsText(const std::vector<std::string>& args) {
  std::string text = "[";
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i > 0) text += ", ";
    text += "\"" + args[i] + "\"";
  }
  return text + "]";
}

}  // namespace tavrin::launcher
