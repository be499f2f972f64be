/*
 * Lists which of the project's two programs a user is running by walking the process directory and
 * matching each executable's path against the bundle layout. A process can end at any step of the
 * walk, so whatever cannot be read is skipped and not treated as an error.
 */
#include "Platform/linux/desktop/RunningPrograms.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>

#include "Platform/linux/system/BundleLayout.h"

namespace tavrin::linux_os {
namespace {

bool endsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

std::optional<platform::RunningApplication> RunningPrograms::programFor(std::string executable) {
  const std::string deleted = " (deleted)";
  // Linux appends this mark to the link's target once the file is unlinked, as an upgrade does, so
  // it is cut off before comparing.
  if (endsWith(executable, deleted)) executable.resize(executable.size() - deleted.size());
  // The leading slash makes the bundle's whole directory name count: a bundle whose name merely
  // ends in the launcher's does not match.
  const std::string launcher = std::string("/") + BundleLayout::kLauncherName +
                               ".app/Contents/MacOS/" + BundleLayout::kLauncherName;
  const std::string application = std::string("/") + BundleLayout::kApplicationName +
                                  ".app/Contents/MacOS/" + BundleLayout::kApplicationName;
  if (endsWith(executable, launcher))
    return platform::RunningApplication{BundleLayout::kLauncherIdentifier,
                                        BundleLayout::kLauncherName};
  if (endsWith(executable, application))
    return platform::RunningApplication{BundleLayout::kApplicationIdentifier,
                                        BundleLayout::kApplicationName};
  return std::nullopt;
}

std::vector<platform::RunningApplication> RunningPrograms::list(uid_t user) const {
  std::vector<platform::RunningApplication> running;
  DIR* dir = ::opendir(proc_.c_str());
  if (dir == nullptr) return running;
  while (const dirent* entry = ::readdir(dir)) {
    const char* name = entry->d_name;
    // Only names made of digits alone are processes; "self" or "meminfo" are not.
    if (*name == '\0' || std::strspn(name, "0123456789") != std::strlen(name)) continue;
    const std::string process = proc_ + "/" + name;
    struct stat info {};
    if (::stat(process.c_str(), &info) != 0 || info.st_uid != user) continue;
    char target[PATH_MAX];
    // readlink adds no terminator, so the string below is built from the returned length.
    const ssize_t length = ::readlink((process + "/exe").c_str(), target, sizeof target - 1);
    if (length <= 0) continue;
    if (auto program = programFor(std::string(target, static_cast<std::size_t>(length))))
      running.push_back(std::move(*program));
  }
  ::closedir(dir);
  return running;
}

}  // namespace tavrin::linux_os
