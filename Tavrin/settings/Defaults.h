#pragma once

#include <mutex>
#include <string>

#include "Platform/SettingsStore.h"

namespace tavrin {

// The common base of the typed settings: one key of the application's settings store.
//
// A setting reads its stored value once, when it is made, and keeps it; reads return the kept
// value from any thread without locking or allocating (scalars) or under a short lock (texts).
// Writes come from the main thread; `writeMutex_` keeps the kept value and the store's value in
// the same order even if two writers met. Loading never writes back.
class Defaults {
 public:
  Defaults(const Defaults&) = delete;
  Defaults& operator=(const Defaults&) = delete;

  const std::string& key() const { return key_; }

 protected:
  Defaults(std::string key, platform::SettingsStore& store) : store_(store), key_(std::move(key)) {}
  ~Defaults() = default;

  platform::SettingsStore& store_;
  std::mutex writeMutex_;

 private:
  const std::string key_;
};

}  // namespace tavrin
