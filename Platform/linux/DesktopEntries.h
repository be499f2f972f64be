#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tavrin::linux_os {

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
