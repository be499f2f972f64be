/*
 * Loads an integer through this->key(), as the parameter has already been moved into the base, and
 * writes under one lock.
 */
#include "Tavrin/settings/IntDefault.h"

namespace tavrin {

IntDefault::IntDefault(std::string key, platform::SettingsStore& store)
    : Defaults(std::move(key), store), value_(store.integerForKey(this->key())) {}

void IntDefault::setValue(std::int64_t value) {
  std::lock_guard lock(writeMutex_);
  value_.store(value);
  store_.setInteger(key(), value);
}

}  // namespace tavrin
