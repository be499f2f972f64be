/*
 * Loads and writes a float setting, filtering out non-finite values in both directions.
 */
#include "Tavrin/settings/FloatDefault.h"

#include <cmath>

namespace tavrin {
namespace {

// With zeroMeans 0.3, a stored 0 or NaN loads as 0.3, while 0.5 stays 0.5.
float loaded(float stored, float zeroMeans) {
  if (!std::isfinite(stored)) stored = 0.0f;
  return stored == 0.0f ? zeroMeans : stored;
}

}  // namespace

FloatDefault::FloatDefault(std::string key, platform::SettingsStore& store, float zeroMeans)
    : Defaults(std::move(key), store), value_(loaded(store.floatForKey(this->key()), zeroMeans)) {}

void FloatDefault::setValue(float value) {
  if (!std::isfinite(value)) return;
  std::lock_guard lock(writeMutex_);
  value_.store(value);
  store_.setFloat(key(), value);
}

}  // namespace tavrin
