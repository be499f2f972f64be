#pragma once

#include <atomic>

#include "Tavrin/settings/Defaults.h"

namespace tavrin {

// A 32-bit float setting. A missing key reads 0.0; some keys read a stored 0.0 as a fixed
// default (`zeroMeans`, itself 0.0 for the others). A stored value that is not finite is taken as
// not set: no reader is prepared for NaN or infinity in a bound, a delay or a limit.
class FloatDefault : public Defaults {
 public:
  FloatDefault(std::string key, platform::SettingsStore& store, float zeroMeans = 0.0f);

  float value() const { return value_.load(); }
  // Keeps and stores the value, changed or not. A non-finite value is refused: nothing changes.
  void setValue(float value);

 private:
  std::atomic<float> value_;
};

}  // namespace tavrin
