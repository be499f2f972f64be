#pragma once

#include <atomic>

#include "Tavrin/settings/Defaults.h"

namespace tavrin {

// A 32-bit float setting. A missing key reads 0.0; some keys read a stored 0.0 as a fixed
// default (`zeroMeans`, itself 0.0 for the others). A stored value that is not finite is taken as
// not set: no reader is prepared for NaN or infinity in a bound, a delay or a limit.
// On such a key a zero that is chosen is stored as -0.0, which reads back as 0.0: a stored 0.0
// keeps meaning "not set", as earlier versions wrote it, and the choice survives a restart.
class FloatDefault : public Defaults {
 public:
  FloatDefault(std::string key, platform::SettingsStore& store, float zeroMeans = 0.0f);

  float value() const { return value_.load(); }
  // Keeps and stores the value, changed or not. A non-finite value is refused: nothing changes.
  void setValue(float value);

 private:
  const float zeroMeans_;
  std::atomic<float> value_;
};

}  // namespace tavrin
