/*
 * Turns what is known of a window into an application identifier and a display name by reading
 * desktop files. Candidate names are built from the window, the best first, and looked up as file
 * names in each directory; failing that, the directories are scanned for a file that declares the
 * window's class. The file's id then leads the candidates when they are mapped to engine
 * identifiers. Search results, including failures, are cached under a mutex, while the files are
 * read without it.
 */
#include "Platform/linux/desktop/DesktopEntries.h"

#include <dirent.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "Platform/linux/desktop/ApplicationIdentifiers.h"

namespace tavrin::linux_os {
namespace {

std::optional<std::string> environment(const char* name) {
  const char* value = std::getenv(name);
  // An empty variable counts as unset, so callers move on to their next variable or default.
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

std::optional<std::string> readFile(const std::string& path) {
  std::ifstream file(path);
  if (!file) return std::nullopt;
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// The keys of the [Desktop Entry] group, in order.
std::map<std::string, std::string> mainGroup(const std::string& text) {
  std::map<std::string, std::string> keys;
  std::istringstream lines(text);
  std::string line;
  bool inside = false;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      // Other groups, such as those for desktop actions, can have a Name of their own, which must
      // not be taken for the application's.
      inside = line == "[Desktop Entry]";
      continue;
    }
    if (!inside) continue;
    // Only the first equals sign separates, so "Exec=run a=b" gives the value "run a=b".
    const auto equals = line.find('=');
    if (equals == std::string::npos) continue;
    std::string key = line.substr(0, equals);
    while (!key.empty() && key.back() == ' ') key.pop_back();
    std::string value = line.substr(equals + 1);
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    // emplace keeps the first value when a key is repeated.
    keys.emplace(std::move(key), std::move(value));
  }
  return keys;
}

// "de_DE.UTF-8@euro" → {"de_DE@euro", "de_DE", "de@euro", "de"}, the order of lookup the desktop
// entry rules give.
std::vector<std::string> localeKeys() {
  std::optional<std::string> locale = environment("LC_ALL");
  if (!locale) locale = environment("LC_MESSAGES");
  if (!locale) locale = environment("LANG");
  if (!locale || *locale == "C" || *locale == "POSIX") return {};
  std::string text = *locale;
  std::string modifier;
  if (const auto at = text.find('@'); at != std::string::npos) {
    // The modifier comes last, so it is cut off before the charset: "de_DE.UTF-8@euro" leaves
    // "@euro" and "de_DE.UTF-8", then "de_DE". Modifier and country keep their leading "@" and
    // "_", so the keys below are plain concatenations.
    modifier = text.substr(at);
    text.erase(at);
  }
  if (const auto dot = text.find('.'); dot != std::string::npos) text.erase(dot);
  std::string language = text;
  std::string country;
  if (const auto underscore = text.find('_'); underscore != std::string::npos) {
    language = text.substr(0, underscore);
    country = text.substr(underscore);
  }
  std::vector<std::string> keys;
  if (!country.empty() && !modifier.empty()) keys.push_back(language + country + modifier);
  if (!country.empty()) keys.push_back(language + country);
  if (!modifier.empty()) keys.push_back(language + modifier);
  keys.push_back(language);
  return keys;
}

}  // namespace

DesktopEntries::DesktopEntries() {
  // A relative path is ignored and the home directory's default used instead. This directory is
  // added first, so a user's own file wins over a system one with the same id.
  if (auto home = environment("XDG_DATA_HOME"); home && home->front() == '/') {
    directories_.push_back(*home + "/applications");
  } else if (auto user = environment("HOME")) {
    directories_.push_back(*user + "/.local/share/applications");
  }
  const std::string dirs = environment("XDG_DATA_DIRS").value_or("/usr/local/share:/usr/share");
  std::size_t start = 0;
  // For "/a:/b" the pieces start at 0 and 3, and the next start, 6, lies past the size of 5 and
  // ends the loop. Empty and relative pieces are skipped.
  while (start <= dirs.size()) {
    const std::size_t end = std::min(dirs.find(':', start), dirs.size());
    if (end > start && dirs[start] == '/')
      directories_.push_back(dirs.substr(start, end - start) + "/applications");
    start = end + 1;
  }
}

std::optional<std::string> DesktopEntries::nameIn(const std::string& text) {
  const auto keys = mainGroup(text);
  for (const std::string& locale : localeKeys()) {
    if (const auto found = keys.find("Name[" + locale + "]"); found != keys.end())
      return found->second;
  }
  if (const auto found = keys.find("Name"); found != keys.end()) return found->second;
  return std::nullopt;
}

std::optional<std::string> DesktopEntries::startupWindowClassIn(const std::string& text) {
  const auto keys = mainGroup(text);
  if (const auto found = keys.find("StartupWMClass"); found != keys.end()) return found->second;
  return std::nullopt;
}

std::optional<DesktopApplication> DesktopEntries::read(const std::string& directory,
                                                       const std::string& id) {
  const auto text = readFile(directory + "/" + id + ".desktop");
  if (!text) return std::nullopt;
  return DesktopApplication{id, nameIn(*text)};
}

std::optional<DesktopApplication> DesktopEntries::find(const std::vector<std::string>& candidates,
                                                       const std::string& windowClass) {
  // The first candidate is part of the key because windows of one class can carry different
  // application ids and so have different files.
  const std::string key = windowClass + '\n' + (candidates.empty() ? "" : candidates.front());
  {
    std::lock_guard lock(mutex_);
    // A cached empty result returns here too, so a window without a desktop file does not cause a
    // new scan each time.
    if (const auto found = byClass_.find(key); found != byClass_.end()) return found->second;
  }
  std::optional<DesktopApplication> result;
  for (const std::string& candidate : candidates) {
    // A slash would make the name a path leading out of the application directory.
    if (candidate.empty() || candidate.find('/') != std::string::npos) continue;
    // All directories are tried for one candidate before the next, so a better candidate in a
    // later directory beats a weaker one in an earlier directory.
    for (const std::string& directory : directories_) {
      if ((result = read(directory, candidate))) break;
    }
    if (result) break;
  }
  for (std::size_t i = 0; !result && !windowClass.empty() && i < directories_.size(); ++i) {
    DIR* dir = ::opendir(directories_[i].c_str());
    if (dir == nullptr) continue;
    while (const dirent* entry = ::readdir(dir)) {
      const std::string file = entry->d_name;
      // The suffix has 8 characters, so a file named just ".desktop", which would give an empty
      // id, is passed over.
      if (file.size() <= 8 || file.compare(file.size() - 8, 8, ".desktop") != 0) continue;
      const auto text = readFile(directories_[i] + "/" + file);
      // A file without StartupWMClass compares unequal to the class and is skipped as well.
      if (!text || startupWindowClassIn(*text) != windowClass) continue;
      result = DesktopApplication{file.substr(0, file.size() - 8), nameIn(*text)};
      break;
    }
    ::closedir(dir);
  }
  std::lock_guard lock(mutex_);
  // Two threads may have searched for the same key at once; emplace then keeps the first result
  // stored.
  byClass_.emplace(key, result);
  return result;
}

platform::RunningApplication DesktopEntries::applicationFor(const WindowClass& window) {
  std::vector<std::string> candidates;
  if (window.applicationId) candidates.push_back(*window.applicationId);
  for (const std::string& name : {window.windowClass, window.instance}) {
    if (name.empty()) continue;
    candidates.push_back(name);
    std::string lower = name;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Class "Firefox" with instance "Navigator" gives "Firefox", "firefox", "Navigator",
    // "navigator". If firefox.desktop is the file found, its id goes in front and maps to
    // "org.mozilla.firefox".
    if (lower != name) candidates.push_back(lower);
  }
  const auto entry = find(candidates, window.windowClass);
  if (entry) candidates.insert(candidates.begin(), entry->id);
  platform::RunningApplication application;
  for (const std::string& candidate : candidates) {
    if (auto mapped = engineIdentifierFor(candidate)) {
      application.bundleIdentifier = std::move(mapped);
      break;
    }
  }
  // With no mapping the front candidate stands: the desktop file's id if one was found, else the
  // application id, else the class or instance. With no candidates the identifier stays unset.
  if (!application.bundleIdentifier && !candidates.empty())
    application.bundleIdentifier = candidates.front();
  if (entry && entry->name) {
    application.localizedName = entry->name;
  } else if (!window.windowClass.empty()) {
    application.localizedName = window.windowClass;
  } else if (!window.instance.empty()) {
    application.localizedName = window.instance;
  }
  return application;
}

}  // namespace tavrin::linux_os
