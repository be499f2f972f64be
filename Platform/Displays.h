#pragma once

#include <cstdint>

namespace tavrin::platform {

// Bits of a display reconfiguration's flags.
inline constexpr std::uint32_t kDisplayAddFlag = 1u << 4;
inline constexpr std::uint32_t kDisplayRemoveFlag = 1u << 5;

using DisplayReconfigurationCallback = void (*)(std::uint32_t display, std::uint32_t flags,
                                                void* context);

// The window system's display configuration. Callbacks run on the main thread.
class Displays {
 public:
  virtual ~Displays() = default;
  virtual void CGDisplayRegisterReconfigurationCallback(DisplayReconfigurationCallback callback,
                                                        void* context) = 0;
  virtual void CGDisplayRemoveReconfigurationCallback(DisplayReconfigurationCallback callback,
                                                      void* context) = 0;
};

}  // namespace tavrin::platform
