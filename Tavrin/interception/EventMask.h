#pragma once

#include <cstdint>
#include <optional>

#include "Platform/EventConstants.h"

namespace tavrin {

class SettingsCatalogue;

// Which event types the tap intercepts, from the chosen gestures. It keeps its own copy of
// `usePrivateFramework`, read the first time a mask is computed: a change of that setting takes
// effect through a restart of the application.
class EventMask {
 public:
  static constexpr std::uint64_t leftMouseDown =
      platform::eventMaskBit(platform::EventType::leftMouseDown);
  static constexpr std::uint64_t leftMouseUp =
      platform::eventMaskBit(platform::EventType::leftMouseUp);
  static constexpr std::uint64_t rightMouseDown =
      platform::eventMaskBit(platform::EventType::rightMouseDown);
  static constexpr std::uint64_t rightMouseUp =
      platform::eventMaskBit(platform::EventType::rightMouseUp);
  static constexpr std::uint64_t mouseMoved =
      platform::eventMaskBit(platform::EventType::mouseMoved);
  static constexpr std::uint64_t leftMouseDragged =
      platform::eventMaskBit(platform::EventType::leftMouseDragged);
  static constexpr std::uint64_t gesture = platform::eventMaskBit(platform::EventType::gesture);
  static constexpr std::uint64_t pressure = platform::eventMaskBit(platform::EventType::pressure);
  // What a press taken over still needs when nothing else is: its release and drags.
  static constexpr std::uint64_t kButtons =
      leftMouseDown | leftMouseUp | rightMouseDown | rightMouseUp | leftMouseDragged;

  explicit EventMask(const SettingsCatalogue& settings) : settings_(settings) {}

  // 0 when no gesture is chosen and the modifier click is off: nothing is intercepted then.
  std::uint64_t computeMask();

 private:
  const SettingsCatalogue& settings_;
  std::optional<bool> usePrivateFramework_;
};

}  // namespace tavrin
