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
// A file that cannot be read, is not valid JSON, or holds anything but an object of those four
// kinds is moved aside to "<name>.corrupt-<unix seconds>" at start and the store starts empty,
// with one warning on standard error; nothing the user had is overwritten.
//
// Other domains are the read-only files "<name>.json" in the same directory, read afresh on every
// call; values of other JSON kinds in them are skipped.
//
// Threads: reads from any thread; writes are serialised by the base class, which calls `didWrite`
// one at a time; `writeFailing_` is only touched there.
class FileSettingsStore : public platform::DictionarySettingsStore {
 public:
  static constexpr const char* kFileName = "com.brackwell.Tavrin.json";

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
  void removeStaleTemporaryFiles() const;
  std::optional<std::string> replaceFile(const std::string& text) const;

  std::string directory_;
  std::string path_;
  bool writeFailing_ = false;
};

}  // namespace tavrin::linux_os
