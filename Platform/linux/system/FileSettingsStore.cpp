#include "Platform/linux/system/FileSettingsStore.h"
#include "Platform/linux/system/DescriptorWrites.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <limits>
#include <nlohmann/json.hpp>
#include <vector>

namespace tavrin::linux_os {
namespace {

using Json = nlohmann::json;
using platform::SettingsDictionary;
using platform::SettingsValue;

constexpr const char* kTemporaryInfix = ".tmp-";

std::string errorText(int error) {
  return std::strerror(error);
}

// The whole file, or the reason it cannot be read; `missing` tells a file that is not there.
std::optional<std::string> readWholeFile(const std::string& path, std::string& error,
                                         bool& missing) {
  missing = false;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    missing = errno == ENOENT || errno == ENOTDIR;
    error = errorText(errno);
    return std::nullopt;
  }
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      error = errorText(errno);
      ::close(fd);
      return std::nullopt;
    }
    text.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return text;
}

std::optional<SettingsValue> valueFromJson(const Json& json) {
  switch (json.type()) {
    case Json::value_t::boolean:
      return json.get<bool>();
    case Json::value_t::number_integer:
      return json.get<std::int64_t>();
    case Json::value_t::number_unsigned: {
      const auto value = json.get<std::uint64_t>();
      if (value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return static_cast<std::int64_t>(value);
      return static_cast<double>(value);
    }
    case Json::value_t::number_float:
      return json.get<double>();
    case Json::value_t::string:
      return json.get<std::string>();
    case Json::value_t::null:
    case Json::value_t::object:
    case Json::value_t::array:
    case Json::value_t::binary:
    case Json::value_t::discarded:
      return std::nullopt;
  }
  return std::nullopt;
}

Json valueToJson(const SettingsValue& value) {
  if (const auto* b = std::get_if<bool>(&value)) return *b;
  if (const auto* i = std::get_if<std::int64_t>(&value)) return *i;
  if (const auto* d = std::get_if<double>(&value)) {
    if (std::isnan(*d)) return "nan";
    if (std::isinf(*d)) return *d > 0 ? "inf" : "-inf";
    return *d;
  }
  return std::get<std::string>(value);
}

// Parses a settings object. Strict: any value of another kind makes the whole text unusable.
// Lenient: such values are skipped.
std::optional<SettingsDictionary> parseDictionary(const std::string& text, bool strict,
                                                  std::string& error) {
  Json json;
  try {
    json = Json::parse(text);
  } catch (const Json::exception& e) {
    error = e.what();
    return std::nullopt;
  }
  if (!json.is_object()) {
    error = "the top level is not an object";
    return std::nullopt;
  }
  SettingsDictionary dictionary;
  for (const auto& [key, item] : json.items()) {
    auto value = valueFromJson(item);
    if (!value) {
      if (!strict) continue;
      error = "\"" + key + "\" holds a " + item.type_name() + ", not a Boolean, number or string";
      return std::nullopt;
    }
    dictionary.emplace(key, std::move(*value));
  }
  return dictionary;
}

std::optional<std::string> environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

void warn(const std::string& text) {
  std::fprintf(stderr, "Tavrin: %s\n", text.c_str());
  std::fflush(stderr);
}

}  // namespace

std::optional<std::string> FileSettingsStore::defaultDirectory() {
  // Relative values are to be ignored, as the XDG base-directory rules say.
  if (auto config = environment("XDG_CONFIG_HOME"); config && config->front() == '/')
    return *config + "/tavrin";
  if (auto home = environment("HOME")) return *home + "/.config/tavrin";
  return std::nullopt;
}

FileSettingsStore::FileSettingsStore(std::string directory)
    : directory_(std::move(directory)), path_(directory_ + "/" + kFileName) {
  load();
  removeStaleTemporaryFiles();
}

void FileSettingsStore::load() {
  std::string error;
  bool missing = false;
  const auto text = readWholeFile(path_, error, missing);
  if (missing) return;
  if (text) {
    if (auto dictionary = parseDictionary(*text, true, error)) {
      replaceContents(std::move(*dictionary));
      return;
    }
  }
  // An earlier file kept aside in the same second is not replaced.
  const std::string stem = path_ + ".corrupt-" + std::to_string(std::time(nullptr));
  std::string aside = stem;
  for (int n = 1; ::access(aside.c_str(), F_OK) == 0; ++n) aside = stem + "-" + std::to_string(n);
  const int renamed = ::rename(path_.c_str(), aside.c_str());
  const int renameError = errno;
  if (renamed == 0) {
    warn("settings file " + path_ + " is unusable (" + error + "); kept it as " + aside +
         " and started with empty settings");
  } else {
    warn("settings file " + path_ + " is unusable (" + error + ") and could not be kept aside (" +
         errorText(renameError) + "); started with empty settings, the next change replaces it");
  }
}

// A writer holds an exclusive flock on its temporary file until the rename, so a temporary file
// whose lock can be had belongs to a writer that died.
void FileSettingsStore::removeStaleTemporaryFiles() const {
  DIR* dir = ::opendir(directory_.c_str());
  if (dir == nullptr) return;
  const std::string prefix = std::string(kFileName) + kTemporaryInfix;
  std::vector<std::string> stale;
  while (const dirent* entry = ::readdir(dir)) {
    if (std::strncmp(entry->d_name, prefix.c_str(), prefix.size()) != 0) continue;
    const std::string path = directory_ + "/" + entry->d_name;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) stale.push_back(path);
    ::close(fd);
  }
  ::closedir(dir);
  for (const auto& path : stale) ::unlink(path.c_str());
}

std::optional<platform::SettingsDictionary> FileSettingsStore::domain(std::string_view name) const {
  // A domain name is a file name, never a path.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
      name.find('\0') != std::string_view::npos)
    return std::nullopt;
  std::string error;
  bool missing = false;
  const auto text = readWholeFile(directory_ + "/" + std::string(name) + ".json", error, missing);
  if (!text) return std::nullopt;
  return parseDictionary(*text, false, error);
}

void FileSettingsStore::didWrite(std::string_view, const std::optional<platform::SettingsValue>&,
                                 const platform::SettingsDictionary& contents) {
  Json json = Json::object();
  for (const auto& [key, value] : contents) json[key] = valueToJson(value);
  // Invalid UTF-8 in a text becomes U+FFFD rather than an unwritable file.
  const std::string text = json.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
  const auto error = replaceFile(text);
  if (error && !writeFailing_) warn("could not write settings file " + path_ + ": " + *error);
  writeFailing_ = error.has_value();
}

std::optional<std::string> FileSettingsStore::replaceFile(const std::string& text) const {
  std::error_code ec;
  std::filesystem::create_directories(directory_, ec);
  if (ec) return "cannot create " + directory_ + ": " + ec.message();

  std::string temporary = path_ + kTemporaryInfix + "XXXXXX";
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return "cannot create a temporary file in " + directory_ + ": " + errorText(errno);
  ::flock(fd, LOCK_EX);
  const auto fail = [&](const std::string& what) -> std::optional<std::string> {
    const int error = errno;
    ::unlink(temporary.c_str());
    ::close(fd);
    return what + ": " + errorText(error);
  };
  if (!writeAll(fd, text)) return fail("cannot write " + temporary);
  if (::fsync(fd) != 0) return fail("cannot flush " + temporary);
  if (::rename(temporary.c_str(), path_.c_str()) != 0) return fail("cannot replace " + path_);
  ::close(fd);

  syncDirectory(directory_);
  return std::nullopt;
}

}  // namespace tavrin::linux_os
