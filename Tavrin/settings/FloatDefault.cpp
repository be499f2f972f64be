/*
 * Loads a float setting once through `loaded`, then writes each finite change to the kept value
 * and the store under one lock.
 */
#include "Tavrin/settings/FloatDefault.h"

#include <cmath>

namespace tavrin {
namespace {

float loaded(float stored, float zeroMeans) {
  if (!std::isfinite(stored)) stored = 0.0f;
  if (stored != 0.0f) return stored;
  // With `zeroMeans` 0.34, a stored 0.0 gives 0.34 and a stored -0.0 gives 0.0.
  return std::signbit(stored) ? 0.0f : zeroMeans;
}

}  // namespace

FloatDefault::FloatDefault(std::string key, platform::SettingsStore& store, float zeroMeans)
    : Defaults(std::move(key), store),
      zeroMeans_(zeroMeans),
      value_(loaded(store.floatForKey(this->key()), zeroMeans)) {}

void FloatDefault::setValue(float value) {
  if (!std::isfinite(value)) return;
  std::lock_guard lock(writeMutex_);
  if (value == 0.0f) value = 0.0f;  // the kept value is a plain zero
  value_.store(value);
  store_.setFloat(key(), value == 0.0f && zeroMeans_ != 0.0f ? -0.0f : value);
}

}  // namespace tavrin
