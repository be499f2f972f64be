/*
 * Keeps the settings as one JSON object in a file, read once at construction and rewritten whole
 * after a change. Loading takes over what it can parse, puts a damaged file or a copy of it aside
 * and records a message for the user. Each write goes to a locked temporary file that is flushed
 * and then renamed over the real one, so a reader sees either the old or the new contents. The
 * lock also lets a later start tell abandoned temporary files from those still being written.
 */
#include "Platform/linux/system/FileSettingsStore.h"
#include "Platform/linux/system/DescriptorWrites.h"
#include "Platform/linux/system/PosixFileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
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

// Shared by replaceFile, which names its temporary files with it, and removeStaleTemporaryFiles,
// which finds them by it; the two must agree.
constexpr const char* kTemporaryInfix = ".tmp-";

std::string errorText(int error) {
  return std::strerror(error);
}

// The whole file, or the reason it cannot be read; `missing` tells a file that is not there. A
// file larger than `FileSettingsStore::kMaxFileBytes` is not read at all.
std::optional<std::string> readWholeFile(const std::string& path, std::string& error,
                                         bool& missing) {
  missing = false;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // Only a path that does not exist counts as missing. Other failures, such as a denied
    // permission, leave it false, and load then treats the file as unusable.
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
    // Checked after each chunk rather than from the file's stated size, so the text never exceeds
    // the limit by more than one buffer, even when the file grows during the read.
    if (text.size() > FileSettingsStore::kMaxFileBytes) {
      error = "it is larger than " + std::to_string(FileSettingsStore::kMaxFileBytes) +
              " bytes, far more than any settings take";
      ::close(fd);
      return std::nullopt;
    }
  }
  ::close(fd);
  return text;
}

// Where a write to `path` goes: the file itself, or, when `path` is a symbolic link (a dotfile
// manager keeps the real file elsewhere), the file it finally points to.
std::string writeTarget(const std::string& path) {
  std::string target = path;
  for (int hops = 0; hops < 40; ++hops) {  // the kernel's own limit on links in a path
    struct stat info {};
    // A dangling link also ends here: lstat fails on the absent file, and its path is returned so
    // that the write creates it.
    if (::lstat(target.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return target;
    std::string link(static_cast<std::size_t>(PATH_MAX), '\0');
    const ssize_t length = ::readlink(target.c_str(), link.data(), link.size());
    if (length <= 0) return target;
    link.resize(static_cast<std::size_t>(length));
    // A relative link counts from the directory that holds the link: "/a/b/s.json" pointing to
    // "../c/s.json" becomes "/a/b/../c/s.json".
    if (link.front() != '/') link = std::filesystem::path(target).parent_path() / link;
    target = std::move(link);
  }
  return target;
}

// A bare file name has an empty parent, which open would reject, so it becomes ".".
std::string parentOf(const std::string& path) {
  const std::string parent = std::filesystem::path(path).parent_path();
  return parent.empty() ? "." : parent;
}

std::optional<SettingsValue> valueFromJson(const Json& json) {
  switch (json.type()) {
    case Json::value_t::boolean:
      return json.get<bool>();
    case Json::value_t::number_integer:
      return json.get<std::int64_t>();
    // The parser gives non-negative integers this type, so an ordinary 5 arrives here and is
    // stored signed. 9223372036854775808, one above the signed maximum, becomes a double and may
    // lose precision.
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
      // None makes parseDictionary skip this one entry and go on with the rest.
      return std::nullopt;
  }
  return std::nullopt;
}

Json valueToJson(const SettingsValue& value) {
  if (const auto* b = std::get_if<bool>(&value)) return *b;
  if (const auto* i = std::get_if<std::int64_t>(&value)) return *i;
  if (const auto* d = std::get_if<double>(&value)) {
    // JSON has no number for these, and the library would write null, which valueFromJson refuses.
    // As text the entry survives, but it reads back as a string.
    if (std::isnan(*d)) return "nan";
    if (std::isinf(*d)) return *d > 0 ? "inf" : "-inf";
    return *d;
  }
  return std::get<std::string>(value);
}

// Parses a settings object. Values of another kind are skipped, each named in `skipped`.
std::optional<SettingsDictionary> parseDictionary(const std::string& text, std::string& error,
                                                  std::vector<std::string>& skipped) {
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
      skipped.push_back("\"" + key + "\" holds a " + item.type_name() +
                        ", not a Boolean, number or string");
      continue;
    }
    dictionary.emplace(key, std::move(*value));
  }
  return dictionary;
}

// A variable set to the empty string counts as unset, which also lets callers look at the first
// character.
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
  // With XDG_CONFIG_HOME unset or relative and HOME "/home/u", the result is
  // "/home/u/.config/tavrin".
  if (auto home = environment("HOME")) return *home + "/.config/tavrin";
  return std::nullopt;
}

// path_ is built from directory_, since the parameter has been moved from by then; directory_ must
// therefore be declared before path_.
FileSettingsStore::FileSettingsStore(std::string directory)
    : directory_(std::move(directory)), path_(directory_ + "/" + kFileName) {
  load();
  removeStaleTemporaryFiles();
}

void FileSettingsStore::load() {
  std::string error;
  bool missing = false;
  const auto text = readWholeFile(path_, error, missing);
  // No file is the normal first start: nothing is put aside and no message is recorded.
  if (missing) return;
  std::vector<std::string> skipped;
  std::optional<SettingsDictionary> dictionary;
  if (text) dictionary = parseDictionary(*text, error, skipped);
  // An earlier file kept aside in the same second is not replaced.
  const std::string stem = path_ + ".corrupt-" + std::to_string(std::time(nullptr));
  std::string aside = stem;
  // rename would silently replace an existing file, so a free name is sought first: the stem
  // itself, then the stem with "-1", "-2" and so on.
  for (int n = 1; ::access(aside.c_str(), F_OK) == 0; ++n) aside = stem + "-" + std::to_string(n);
  if (dictionary) {
    replaceContents(std::move(*dictionary));
    if (skipped.empty()) return;
    // The readable settings stay; only the unreadable ones start from their defaults. A copy of
    // the file as it was is kept, since the next change rewrites it without them.
    std::string what;
    for (const std::string& one : skipped) what += (what.empty() ? "" : "; ") + one;
    const std::optional<std::string> copyError = keepCopy(*text, aside);
    setUnreadableAtStart("Some settings in " + path_ + " could not be read (" + what +
                         "); they are back at their defaults, every other setting is kept. " +
                         (copyError ? "The file as it was could not be kept (" + *copyError + ")."
                                    : "The file as it was is kept as " + aside + "."));
  } else {
    const int renamed = ::rename(path_.c_str(), aside.c_str());
    // Saved at once, because building the message below may change errno.
    const int renameError = errno;
    setUnreadableAtStart(
        "The settings file " + path_ + " is unusable (" + error + "). " +
        (renamed == 0 ? "It is kept as " + aside + "; Tavrin started with its default settings."
                      : "It could not be kept aside (" + errorText(renameError) +
                            "); Tavrin started with its default settings, and the next change "
                            "replaces it."));
  }
  // Reached only when something was unreadable; a missing file and a fully readable one have
  // returned above.
  warn(*unreadableAtStart());
}

std::optional<std::string> FileSettingsStore::keepCopy(const std::string& text,
                                                       const std::string& aside) const {
  // O_EXCL makes the open fail rather than overwrite a file that appeared since the name was
  // chosen, and 0600 keeps the copy private to its owner.
  const int fd = ::open(aside.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return errorText(errno);
  const bool written = writeAll(fd, text) && ::fsync(fd) == 0;
  // Taken before close, which may overwrite errno.
  const int error = errno;
  ::close(fd);
  if (!written) return errorText(error);
  syncDirectory(directory_);
  return std::nullopt;
}

// A writer holds an exclusive flock on its temporary file until the rename, so a temporary file
// whose lock can be had belongs to a writer that died.
void FileSettingsStore::removeStaleTemporaryFiles() const {
  DIR* dir = ::opendir(directory_.c_str());
  if (dir == nullptr) return;
  const std::string prefix = std::string(kFileName) + kTemporaryInfix;
  // Paths are collected first and unlinked after the scan, so the directory does not change while
  // readdir walks it.
  std::vector<std::string> stale;
  while (const dirent* entry = ::readdir(dir)) {
    if (std::strncmp(entry->d_name, prefix.c_str(), prefix.size()) != 0) continue;
    const std::string path = directory_ + "/" + entry->d_name;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    // LOCK_NB makes this fail at once instead of waiting while a live writer holds the lock.
    // Closing the file gives up a lock obtained here.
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
  // Missing, unreadable and oversized files all look the same to the caller. Unlike load, this
  // path reports no skipped entries and puts nothing aside.
  if (!text) return std::nullopt;
  std::vector<std::string> skipped;
  return parseDictionary(*text, error, skipped);
}

// Writes the full contents, not just the changed key, so entries that load skipped disappear from
// the file at the next change.
void FileSettingsStore::didWrite(std::string_view, const std::optional<platform::SettingsValue>&,
                                 const platform::SettingsDictionary& contents) {
  Json json = Json::object();
  for (const auto& [key, value] : contents) json[key] = valueToJson(value);
  // Invalid UTF-8 in a text becomes U+FFFD rather than an unwritable file.
  const std::string text = json.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
  const auto error = replaceFile(text);
  // Only the first failure in a row is reported; a successful write clears the flag, so a later
  // failure warns again.
  if (error && !writeFailing_) warn("could not write settings file " + path_ + ": " + *error);
  writeFailing_ = error.has_value();
}

std::optional<std::string> FileSettingsStore::replaceFile(const std::string& text) const {
  if (!createPrivateDirectories(directory_)) {
    return "cannot create " + directory_ + ": " + errorText(errno);
  }
  // A link is written through: its target is replaced atomically, the link stays.
  const std::string target = writeTarget(path_);
  const std::string targetDirectory = parentOf(target);

  // The temporary file sits beside the target because rename is atomic only within one file
  // system. mkostemp replaces the X's in place, so temporary then holds the real name, and it
  // creates the file with mode 0600.
  std::string temporary = target + kTemporaryInfix + "XXXXXX";
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return "cannot create a temporary file in " + directory_ + ": " + errorText(errno);
  ::flock(fd, LOCK_EX);
  const auto fail = [&](const std::string& what) -> std::optional<std::string> {
    // unlink and close may change errno, so the cause is saved before the cleanup.
    const int error = errno;
    ::unlink(temporary.c_str());
    ::close(fd);
    return what + ": " + errorText(error);
  };
  if (!writeAll(fd, text)) return fail("cannot write " + temporary);
  // The data must reach the disk before the rename; otherwise a crash could leave the settings
  // name on an empty or partial file.
  if (::fsync(fd) != 0) return fail("cannot flush " + temporary);
  if (::rename(temporary.c_str(), target.c_str()) != 0) return fail("cannot replace " + target);
  ::close(fd);

  // Flushes the directory the rename took place in, which differs from directory_ when the
  // settings file is a link.
  syncDirectory(targetDirectory);
  return std::nullopt;
}

}  // namespace tavrin::linux_os
