/*
 * Loads a flag once at construction; a write changes the kept value and then the store under one
 * lock.
 */
#include "Tavrin/settings/BoolDefault.h"

namespace tavrin {

BoolDefault::BoolDefault(std::string key, platform::SettingsStore& store)
    : Defaults(std::move(key), store), enabled_(store.boolForKey(this->key())) {}

void BoolDefault::setEnabled(bool enabled) {
  std::lock_guard lock(writeMutex_);
  enabled_.store(enabled);
  store_.setBool(key(), enabled);
}

}  // namespace tavrin
