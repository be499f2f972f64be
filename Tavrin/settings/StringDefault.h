#pragma once

#include <optional>
#include <string>

#include "Tavrin/settings/Defaults.h"

namespace tavrin {

// A text setting, empty when the key is missing. An empty text is the same as none: it is kept as
// none and writing it removes the key, so "empty" has one meaning for every reader.
class StringDefault : public Defaults {
 public:
  StringDefault(std::string key, platform::SettingsStore& store);
  virtual ~StringDefault() = default;

  // A copy of the kept text, taken under a short lock.
  std::optional<std::string> value() const;
  // Keeps the text and stores it, or removes the key when it is empty.
  virtual void setValue(std::optional<std::string> value);

 protected:
  // Keeps and stores; the caller holds `writeMutex_`.
  void assignAndStore(std::optional<std::string> value);

 private:
  static std::optional<std::string> normalized(std::optional<std::string> value);

  mutable std::mutex mutex_;  // guards value_
  std::optional<std::string> value_;
};

}  // namespace tavrin
