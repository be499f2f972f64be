/*
 * Keeps a text setting in memory and writes it through to the store, with empty text turned into
 * none both on reading and on writing.
 */
#include "Tavrin/settings/StringDefault.h"

namespace tavrin {

StringDefault::StringDefault(std::string key, platform::SettingsStore& store)
    : Defaults(std::move(key), store), value_(normalized(store.stringForKey(this->key()))) {}

std::optional<std::string> StringDefault::value() const {
  std::lock_guard lock(mutex_);
  return value_;
}

void StringDefault::setValue(std::optional<std::string> value) {
  std::lock_guard lock(writeMutex_);
  assignAndStore(std::move(value));
}

void StringDefault::assignAndStore(std::optional<std::string> value) {
  value = normalized(std::move(value));
  {
    // Released before the store is written, so readers wait only for a copy. The outer
    // `writeMutex_` keeps the two steps together.
    std::lock_guard lock(mutex_);
    value_ = value;
  }
  if (value) {
    store_.setObject(key(), platform::SettingsValue(std::move(*value)));
  } else {
    store_.setObject(key(), std::nullopt);
  }
}

std::optional<std::string> StringDefault::normalized(std::optional<std::string> value) {
  if (value && value->empty()) return std::nullopt;
  return value;
}

}  // namespace tavrin
