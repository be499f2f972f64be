#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "Platform/SettingsStore.h"

namespace tavrin {

// Read-only views on the operating system's own trackpad and mouse preferences. Each call reads
// the other domain afresh, so a change made in the system's settings shows at once.
class GlobalDefaults {
 public:
  static constexpr std::string_view kTrackpadDomain = "com.apple.trackpad";
  static constexpr std::string_view kMultitouchMouseDomain = "com.apple.AppleMultitouchMouse";
  static constexpr std::string_view kThreeFingerDragKey =
      "com.apple.trackpad.threeFingerDragGesture";

  explicit GlobalDefaults(const platform::SettingsStore& store) : store_(store) {}

  // The integer value of `key` in the trackpad domain; none when the domain or key is missing or
  // the value is no integer. A Boolean counts as 0 or 1 and an integral float as its integer,
  // since preference files store flags either way.
  std::optional<std::int64_t> trackpadSetting(std::string_view key) const;

  // True when the multi-touch mouse's "MouseButtonMode" is "OneButton".
  bool mouseIsOneButton() const;

 private:
  const platform::SettingsStore& store_;
};

}  // namespace tavrin
