// The launcher's arguments: the bytes are its process arguments, separated by NUL bytes. The
// seconds after "relaunch" are read exactly as a base-10 integer with an optional sign (checked
// against a reference reading), and the whole launcher then runs on the simulated machine with
// those arguments for a minute of virtual time, so whatever it schedules from them runs too.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "Platform/sim/SimMachine.h"
#include "TavrinLauncher/AppDelegate.h"
#include "TavrinSim/LauncherHost.h"
#include "fuzz/FreshProcess.h"
#include "fuzz/FuzzSupport.h"

namespace {

using tavrin::launcher::AppDelegate;

void check(bool condition) {
  if (!condition) std::abort();
}

// strtoll, refusing what it would skip or saturate: leading blanks, trailing text, overflow.
std::optional<std::int64_t> referenceSeconds(const std::string& text) {
  if (text.empty() || text[0] == ' ' || (text[0] >= '\t' && text[0] <= '\r')) return std::nullopt;
  if ((text[0] == '+' || text[0] == '-') && text.size() == 1) return std::nullopt;
  const std::size_t first = text[0] == '+' || text[0] == '-' ? 1 : 0;
  if (text[first] < '0' || text[first] > '9') return std::nullopt;
  errno = 0;
  char* end = nullptr;
  const long long value = std::strtoll(text.c_str(), &end, 10);
  if (errno == ERANGE || end != text.c_str() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string> args =
      tavrin::fuzz::split(std::string_view(reinterpret_cast<const char*>(data), size), '\0');

  const auto relaunch = std::find(args.begin(), args.end(), AppDelegate::kRelaunchArgument);
  check(AppDelegate::containsRelaunch(args) == (relaunch != args.end()));
  const std::optional<std::int64_t> seconds = AppDelegate::relaunchSeconds(args);
  if (relaunch == args.end() || std::next(relaunch) == args.end()) {
    check(!seconds);
  } else {
    check(seconds == referenceSeconds(*std::next(relaunch)));
  }
  const std::string text = AppDelegate::argumentsText(args);
  check(text.front() == '[' && text.back() == ']');
  for (const std::string& arg : args) {
    const std::string path = AppDelegate::mainExecutablePath(arg, "Tavrin");
    check(path.size() >= 12 && path.compare(path.size() - 12, 12, "MacOS/Tavrin") == 0);
  }

  tavrin::sim::SimMachine machine(tavrin::LauncherHost::launcherMachine());
  tavrin::fuzz::FreshProcess fresh;
  tavrin::platform::installPlatform(&machine);
  {
    tavrin::LauncherHost host(machine);
    try {
      host.launch(args);
      machine.runFor(60);
    } catch (const tavrin::sim::Terminated&) {
    }
  }
  tavrin::platform::installPlatform(nullptr);
  return 0;
}
