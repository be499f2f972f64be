#pragma once

#include <optional>
#include <string>

#include "Platform/DeviceRegistry.h"

namespace tavrin {

// The machine's model name ("MacBookPro18,3").
class MacModel {
 public:
  // From the installed platform's device registry.
  static std::optional<std::string> modelName();
  // The platform expert's "model" property when it is a byte string of valid UTF-8, taken
  // whole (a trailing zero byte stays part of it); none otherwise.
  static std::optional<std::string> modelName(platform::DeviceRegistry& registry);
};

}  // namespace tavrin
