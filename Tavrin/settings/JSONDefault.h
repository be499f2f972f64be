#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "Tavrin/settings/StringDefault.h"

namespace tavrin {

// A setting whose stored text is the compact JSON encoding of a typed value. Text that is not
// valid UTF-8 JSON of the type decodes as empty; `effective()` then gives `emptyMeans`. A list of
// texts keeps every entry that is a text when others are not (a number among identifiers), so
// that the next change does not store the list without them; only a list with entries and none
// readable decodes as empty. Setting
// the typed value stores its encoding only when that differs from the kept text; setting none
// removes the key. Setting the text itself decodes it again, so text and typed value agree.
template <class T>
class JSONDefault : public StringDefault {
 public:
  JSONDefault(std::string key, platform::SettingsStore& store, T emptyMeans = T{})
      : StringDefault(std::move(key), store),
        emptyMeans_(std::move(emptyMeans)),
        typedValue_(decode(value())) {}

  // Copies taken under a short lock.
  std::optional<T> typedValue() const {
    std::lock_guard lock(typedMutex_);
    return typedValue_;
  }
  T effective() const { return typedValue().value_or(emptyMeans_); }
  const T& emptyMeans() const { return emptyMeans_; }

  void setTypedValue(std::optional<T> typedValue) {
    std::lock_guard lock(writeMutex_);
    std::optional<std::string> text;
    if (typedValue) text = encode(*typedValue);
    {
      std::lock_guard typedLock(typedMutex_);
      typedValue_ = std::move(typedValue);
    }
    if (text != value()) assignAndStore(std::move(text));
  }

  void setValue(std::optional<std::string> text) override {
    std::lock_guard lock(writeMutex_);
    assignAndStore(std::move(text));
    std::optional<T> decoded = decode(value());
    std::lock_guard typedLock(typedMutex_);
    typedValue_ = std::move(decoded);
  }

  static std::optional<T> decode(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    const nlohmann::json json = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
    if (json.is_discarded()) return std::nullopt;
    if constexpr (std::is_same_v<T, std::vector<std::string>>) {
      if (json.is_array()) return readableTexts(json);
    }
    try {
      return json.get<T>();
    } catch (const nlohmann::json::exception&) {
      return std::nullopt;
    }
  }

  // Compact; text that is not valid UTF-8 is repaired with replacement characters rather than
  // failing the write.
  static std::string encode(const T& value) {
    return nlohmann::json(value).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }

 private:
  static std::optional<T> readableTexts(const nlohmann::json& list) {
    T texts;
    for (const nlohmann::json& entry : list) {
      if (entry.is_string()) texts.push_back(entry.get<std::string>());
    }
    if (texts.empty() && !list.empty()) return std::nullopt;
    return texts;
  }

  const T emptyMeans_;
  mutable std::mutex typedMutex_;  // guards typedValue_
  std::optional<T> typedValue_;
};

}  // namespace tavrin
