/*
 * Turns a reference to an application into the path of an executable and starts it in a new
 * session. open first calls resolve and passes its error text on unchanged; nothing is spawned
 * unless resolve succeeded. Identifiers and names are matched against the two programs of the
 * bundle layout, while a path may name an executable file or a bundle directory.
 */
#include "Platform/linux/system/ApplicationOpener.h"

#include <sys/stat.h>
#include <unistd.h>

#include "Platform/linux/system/PosixProcesses.h"

namespace tavrin::linux_os {
namespace {

using platform::ApplicationReference;

// The size test comes first because a shorter text would make the subtraction wrap around.
bool endsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string quoted(const std::string& text) {
  return "\u201c" + text + "\u201d";
}

// "…/Name.app" (a trailing '/' allowed) → "…/Name.app/Contents/MacOS/Name".
std::optional<std::string> bundleExecutable(std::string bundle) {
  while (bundle.size() > 1 && bundle.back() == '/') bundle.pop_back();
  if (!endsWith(bundle, ".app")) return std::nullopt;
  const auto slash = bundle.find_last_of('/');
  const std::string file = slash == std::string::npos ? bundle : bundle.substr(slash + 1);
  // The 4 is the length of ".app": "/opt/Tavrin.app" has the file "Tavrin.app" and the stem
  // "Tavrin", giving "/opt/Tavrin.app/Contents/MacOS/Tavrin".
  const std::string stem = file.substr(0, file.size() - 4);
  // A directory called just ".app" leaves no name for the executable.
  if (stem.empty()) return std::nullopt;
  return bundle + "/Contents/MacOS/" + stem;
}

}  // namespace

// Both alternatives are strings, so only the index tells them apart: 0 holds the program's path, 1
// the error text. Results must therefore be built with in_place_index and read by index, never by
// type.
std::variant<std::string, std::string> ApplicationOpener::resolve(
    const ApplicationReference& application) const {
  using Result = std::variant<std::string, std::string>;
  const std::string& value = application.value;
  std::string program;
  switch (application.kind) {
    case ApplicationReference::Kind::path: {
      struct stat info {};
      if (value.empty() || ::stat(value.c_str(), &info) != 0)
        return Result(std::in_place_index<1>,
                      "The application " + quoted(value) + " could not be found.");
      // stat follows symbolic links, so a link to a bundle directory is treated as a bundle too.
      if (S_ISDIR(info.st_mode)) {
        const auto executable = bundleExecutable(value);
        if (!executable)
          return Result(std::in_place_index<1>, quoted(value) + " is not an application bundle.");
        program = *executable;
      } else {
        program = value;
      }
      break;
    }
    case ApplicationReference::Kind::bundleIdentifier:
      if (value == BundleLayout::kApplicationIdentifier) {
        program = layout_.applicationExecutable();
      } else if (value == BundleLayout::kLauncherIdentifier) {
        program = layout_.launcherExecutable();
      } else {
        return Result(std::in_place_index<1>,
                      "No application with the identifier " + quoted(value) + " is known.");
      }
      break;
    // The comparison is exact and case-sensitive: "Tavrin" matches, "tavrin" does not.
    case ApplicationReference::Kind::name:
      if (value == BundleLayout::kApplicationName) {
        program = layout_.applicationExecutable();
      } else if (value == BundleLayout::kLauncherName) {
        program = layout_.launcherExecutable();
      } else {
        return Result(std::in_place_index<1>,
                      "The application " + quoted(value) + " could not be found.");
      }
      break;
  }
  // This check covers all three kinds, so a path derived from the layout is tested just like one
  // the caller gave.
  if (!findProgram(program, {}))
    return Result(std::in_place_index<1>, "The application " + quoted(program) +
                                              " cannot be run: it is missing or not executable.");
  return Result(std::in_place_index<0>, program);
}

std::variant<pid_t, std::string> ApplicationOpener::open(
    const ApplicationReference& application, const std::vector<std::string>& arguments) const {
  using Result = std::variant<pid_t, std::string>;
  const auto resolved = resolve(application);
  if (resolved.index() == 1) return Result(std::in_place_index<1>, std::get<1>(resolved));
  const std::string& program = std::get<0>(resolved);
  SpawnOptions options;
  options.newSession = true;
  const auto pid = spawnProgram(program, arguments, options);
  if (!pid)
    return Result(std::in_place_index<1>,
                  "The application " + quoted(program) + " could not be started.");
  return Result(std::in_place_index<0>, *pid);
}

}  // namespace tavrin::linux_os
