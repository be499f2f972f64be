#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Workspace.h"

namespace tavrin::linux_os {

// What a desktop says of a window's application: X11's WM_CLASS with the toolkit's application id,
// or a Wayland toplevel's app_id, which stands as the class (it names the desktop file, or matches
// its StartupWMClass, the way WM_CLASS does).
struct WindowClass {
  std::string instance;
  std::string windowClass;
  std::optional<std::string> applicationId;  // _GTK_APPLICATION_ID, when the toolkit sets it
};

// An application as its desktop file names it.
struct DesktopApplication {
  std::string id;  // the file's name without ".desktop"
  std::optional<std::string> name;
};

// Finds the desktop file of a window's application in the XDG application directories: a file
// named after one of the candidates (application id, WM_CLASS class, instance), else one whose
// StartupWMClass is the class. Only the directories' top level is searched; results are kept
// per class for the life of the object. Any thread.
class DesktopEntries {
 public:
  // $XDG_DATA_HOME/applications, then each of $XDG_DATA_DIRS (or their defaults).
  DesktopEntries();
  explicit DesktopEntries(std::vector<std::string> directories)
      : directories_(std::move(directories)) {}

  std::optional<DesktopApplication> find(const std::vector<std::string>& candidates,
                                         const std::string& windowClass);

  // The application a window of that class stands for: identified by its desktop file's id,
  // mapped to the engine's identifiers where the table has them, and named by the desktop file's
  // Name (else the class, else the instance).
  platform::RunningApplication applicationFor(const WindowClass& window);

  // The entry's name for the language of $LC_ALL, $LC_MESSAGES or $LANG ("Name[de]"), else
  // "Name"; none without either in the [Desktop Entry] group.
  static std::optional<std::string> nameIn(const std::string& text);
  static std::optional<std::string> startupWindowClassIn(const std::string& text);

 private:
  std::optional<DesktopApplication> read(const std::string& directory, const std::string& id);

  std::vector<std::string> directories_;
  std::mutex mutex_;  // guards byClass_
  std::map<std::string, std::optional<DesktopApplication>> byClass_;
};

}  // namespace tavrin::linux_os
