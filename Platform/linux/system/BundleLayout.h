#pragma once

#include <optional>
#include <string>

namespace tavrin::linux_os {

// Where the two programs live inside the application's bundle, the layout the relaunch and the
// launcher rely on:
//   Tavrin.app/Contents/MacOS/Tavrin
//   Tavrin.app/Contents/MacOS/tavrin-open
//   Tavrin.app/Contents/MacOS/tavrin-watchdog
//   Tavrin.app/Contents/Library/LoginItems/TavrinLauncher.app/Contents/MacOS/TavrinLauncher
struct BundleLayout {
  static constexpr const char* kApplicationIdentifier = "com.brackwell.Tavrin";
  static constexpr const char* kLauncherIdentifier = "com.brackwell.TavrinLauncher";
  static constexpr const char* kApplicationName = "Tavrin";
  static constexpr const char* kLauncherName = "TavrinLauncher";
  static constexpr const char* kOpenerName = "tavrin-open";
  static constexpr const char* kWatchdogName = "tavrin-watchdog";

  std::string applicationBundle;

  std::string applicationExecutable() const;
  std::string launcherBundle() const;
  std::string launcherExecutable() const;
  // The directory of the application's own programs (the opener among them).
  std::string programsDirectory() const;

  // The layout around a program of either bundle, from its real path: a program in
  // "…/X.app/Contents/MacOS/" of the launcher's bundle or of the application's. A program outside
  // any bundle (an installed "bin/" copy) finds the application at "../lib/tavrin/Tavrin.app".
  static BundleLayout aroundProgram(const std::string& programPath);
  // The real path of the running program (/proc/self/exe); none when it cannot be read.
  static std::optional<std::string> runningProgramPath();
};

}  // namespace tavrin::linux_os
