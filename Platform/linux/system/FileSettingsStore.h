#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Platform/SettingsStore.h"

namespace tavrin::linux_os {

// The application's settings as one pretty-printed JSON object in a file of its own, with
// Booleans, integers, floats and texts as JSON's own kinds. Every write replaces the whole file
// atomically (temporary file in the same directory, fsync, rename, fsync of the directory), so a
// crash at any moment leaves the old or the new contents, never a mix.
//
// JSON has no NaN or infinities: such floats are stored as the texts "nan", "inf" and "-inf",
// which read back through the text conversions as the same numbers (only `stringForKey` then
// returns the text where a float would read none).
//
// A file that cannot be read, is not valid JSON, is not an object or is larger than
// `kMaxFileBytes` is moved aside to "<name>.corrupt-<unix seconds>" at start and the store starts
// empty. A value of another kind (null, a list, an object) loses only its own key: the other
// settings are kept and a copy of the file as it was is kept under that name. Either way
// `unreadableAtStart()` says what happened, also on standard error; nothing the user had is lost.
//
// A settings file that is a symbolic link is written through to the file it points to, which is
// replaced atomically; the link stays. Directories the store makes are private (0700), and so is
// the file (0600), whatever the umask.
//
// Other domains are the read-only files "<name>.json" in the same directory, read afresh on every
// call; values of other JSON kinds in them are skipped.
//
// Threads: reads from any thread; writes are serialised by the base class, which calls `didWrite`
// one at a time; `writeFailing_` is only touched there.
class FileSettingsStore : public platform::DictionarySettingsStore {
 public:
  static constexpr const char* kFileName = "com.brackwell.Tavrin.json";
  // No settings file of small keys comes near this; a larger one is not read.
  static constexpr std::size_t kMaxFileBytes = 1024 * 1024;

  // "$XDG_CONFIG_HOME/tavrin", else "$HOME/.config/tavrin"; none when neither is set.
  static std::optional<std::string> defaultDirectory();

  // Loads "<directory>/com.brackwell.Tavrin.json"; the directory is made on the first write.
  explicit FileSettingsStore(std::string directory);

  const std::string& filePath() const { return path_; }

  std::optional<platform::SettingsDictionary> domain(std::string_view name) const override;

 protected:
  void didWrite(std::string_view key, const std::optional<platform::SettingsValue>& value,
                const platform::SettingsDictionary& contents) override;

 private:
  void load();
  // Writes `text` to the new file `aside`; the error's description when it cannot.
  std::optional<std::string> keepCopy(const std::string& text, const std::string& aside) const;
  void removeStaleTemporaryFiles() const;
  std::optional<std::string> replaceFile(const std::string& text) const;

  std::string directory_;
  std::string path_;
  bool writeFailing_ = false;
};

}  // namespace tavrin::linux_os
