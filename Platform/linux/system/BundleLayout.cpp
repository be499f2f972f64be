/*
 * Computes the places of the two programs inside the application bundle, purely by text except for
 * reading the running program's own link. aroundProgram works back from a program's path to the
 * bundle, and the other path methods append fixed parts to that root.
 */
#include "Platform/linux/system/BundleLayout.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>

namespace tavrin::linux_os {
namespace {

// Never returns an empty string: "/a" gives "/", and "a" without a slash gives ".".
std::string parentOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string lastComponent(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool endsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

std::string BundleLayout::applicationExecutable() const {
  return programsDirectory() + "/" + kApplicationName;
}

std::string BundleLayout::launcherBundle() const {
  return applicationBundle + "/Contents/Library/LoginItems/" + kLauncherName + ".app";
}

std::string BundleLayout::launcherExecutable() const {
  return launcherBundle() + "/Contents/MacOS/" + kLauncherName;
}

std::string BundleLayout::programsDirectory() const {
  return applicationBundle + "/Contents/MacOS";
}

BundleLayout BundleLayout::aroundProgram(const std::string& programPath) {
  const std::string directory = parentOf(programPath);
  if (endsWith(directory, "/Contents/MacOS")) {
    const std::string bundle = parentOf(parentOf(directory));
    if (lastComponent(bundle) == std::string(kLauncherName) + ".app" &&
        endsWith(parentOf(bundle), "/Contents/Library/LoginItems")) {
      // From "/opt/Tavrin.app/Contents/Library/LoginItems/TavrinLauncher.app" four steps up pass
      // LoginItems, Library and Contents and end at "/opt/Tavrin.app".
      return {parentOf(parentOf(parentOf(parentOf(bundle))))};
    }
    return {bundle};
  }
  // "/usr/bin/tavrin-open" has the directory "/usr/bin", so the bundle is
  // "/usr/lib/tavrin/Tavrin.app".
  return {parentOf(directory) + "/lib/tavrin/" + kApplicationName + ".app"};
}

std::optional<std::string> BundleLayout::runningProgramPath() {
  char buffer[PATH_MAX];
  // readlink writes no terminating zero, so the string is built from the returned length.
  const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (length <= 0) return std::nullopt;
  return std::string(buffer, static_cast<std::size_t>(length));
}

}  // namespace tavrin::linux_os
