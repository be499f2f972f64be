/*
 * Turns the launcher's login item on or off by writing or deleting one desktop entry file.
 * Enabling checks the identifier, finds the directory, builds the entry text and only then touches
 * the disk, so a refused path leaves an existing entry as it was.
 */
#include "Platform/linux/system/XdgLoginItems.h"
#include "Platform/linux/system/DescriptorWrites.h"
#include "Platform/linux/system/PosixFileSystem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

namespace tavrin::linux_os {
namespace {

std::optional<std::string> environment(const char* name) {
  const char* value = std::getenv(name);
  // An empty variable counts as unset, which also lets callers use front() on the result.
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

// The Exec key's quoting: the path as one double-quoted argument, with '"', '`', '$' and '\'
// escaped inside the quotes, then '\' doubled again for the string value and '%' written as
// "%%" so that no field code is read from it.
std::string execArgument(const std::string& path) {
  std::string quoted = "\"";
  for (const char c : path) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  // The second pass works on the quoted text: a$b becomes a\$b and then a\\$b, while a single
  // backslash in the path ends up as four.
  std::string value;
  for (const char c : quoted) {
    if (c == '\\') {
      value += "\\\\";
    } else if (c == '%') {
      value += "%%";
    } else {
      value += c;
    }
  }
  return value;
}

bool replaceFile(const std::string& directory, const std::string& path, const std::string& text) {
  if (!createPrivateDirectories(directory)) return false;
  std::string temporary = path + ".tmp-XXXXXX";
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return false;
  // mkostemp creates the file for its owner alone, so the mode is widened here. The data is synced
  // before the rename, or a crash could leave the new name on an incomplete file.
  const bool written = ::fchmod(fd, 0644) == 0 && writeAll(fd, text) && ::fsync(fd) == 0;
  ::close(fd);
  if (!written || ::rename(temporary.c_str(), path.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return false;
  }
  // The result is not part of the answer, since the new entry is already in place.
  syncDirectory(directory);
  return true;
}

}  // namespace

std::optional<std::string> XdgLoginItems::defaultAutostartDirectory() {
  if (auto config = environment("XDG_CONFIG_HOME"); config && config->front() == '/')
    return *config + "/autostart";
  if (auto home = environment("HOME")) return *home + "/.config/autostart";
  return std::nullopt;
}

std::optional<std::string> XdgLoginItems::entryText(const std::string& programPath) {
  if (programPath.empty() || programPath.front() != '/') return std::nullopt;
  for (const char c : programPath) {
    // A line break would end the Exec line early. The cast keeps UTF-8 bytes from 0x80 up from
    // comparing as negative where char is signed.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return std::nullopt;
  }
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Tavrin Launcher\n"
         "Comment=Starts Tavrin at login\n"
         "Exec=" +
         execArgument(programPath) +
         "\n"
         "Terminal=false\n"
         "NoDisplay=true\n"
         "X-GNOME-Autostart-enabled=true\n";
}

bool XdgLoginItems::SMLoginItemSetEnabled(const std::string& bundleId, bool enabled) {
  if (bundleId != BundleLayout::kLauncherIdentifier) return false;
  const auto directory = autostartDirectory_ ? autostartDirectory_ : defaultAutostartDirectory();
  if (!directory) return false;
  const std::string path = *directory + "/" + bundleId + ".desktop";
  if (!enabled) {
    // A missing entry counts as success, so disabling twice is fine.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return false;
    syncDirectory(*directory);
    return true;
  }
  const auto text = entryText(layout_.launcherExecutable());
  if (!text) return false;
  return replaceFile(*directory, path, *text);
}

}  // namespace tavrin::linux_os
