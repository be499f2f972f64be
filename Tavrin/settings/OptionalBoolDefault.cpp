/*
 * Maps an optional Boolean to its stored integer and back, with `encode` and `decode` shared by
 * loading and writing.
 */
#include "Tavrin/settings/OptionalBoolDefault.h"

namespace tavrin {

// Decoding and encoding again turns an unknown integer into 0 before it is narrowed to 8 bits; a
// stored 257 would otherwise become 1, true.
OptionalBoolDefault::OptionalBoolDefault(std::string key, platform::SettingsStore& store,
                                         bool emptyMeans)
    : Defaults(std::move(key), store),
      emptyMeans_(emptyMeans),
      state_(static_cast<std::int8_t>(encode(decode(store.integerForKey(this->key()))))) {}

void OptionalBoolDefault::setEnabled(std::optional<bool> enabled) {
  std::lock_guard lock(writeMutex_);
  const std::int64_t stored = encode(enabled);
  state_.store(static_cast<std::int8_t>(stored));
  store_.setInteger(key(), stored);
}

[[gnu::hot]] std::optional<bool> OptionalBoolDefault::decode(std::int64_t stored) {
  if (stored == 1) return true;
  if (stored == 2) return false;
  return std::nullopt;
}

std::int64_t OptionalBoolDefault::encode(std::optional<bool> value) {
  if (!value) return 0;
  return *value ? 1 : 2;
}

}  // namespace tavrin
