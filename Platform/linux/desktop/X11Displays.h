#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Platform/Dispatch.h"
#include "Platform/Displays.h"
#include "Platform/linux/desktop/DisplayCallbacks.h"

struct xcb_connection_t;

namespace tavrin::linux_os {

// Display changes from the X server's RandR extension: an output becoming connected is a display
// added, one becoming disconnected a display removed (the output's id is the display). One
// connection of its own, served by a thread that sleeps in poll(2); callbacks run on the main
// queue. Without X11 or RandR, no callback ever runs. Registration from any thread.
class X11Displays : public platform::Displays {
 public:
  // `display` none: $DISPLAY.
  X11Displays(const std::optional<std::string>& display, platform::DispatchQueue& mainQueue);
  ~X11Displays() override;

  bool listening() const { return connection_ != nullptr; }

  void CGDisplayRegisterReconfigurationCallback(platform::DisplayReconfigurationCallback callback,
                                                void* context) override;
  void CGDisplayRemoveReconfigurationCallback(platform::DisplayReconfigurationCallback callback,
                                              void* context) override;

  // The flags of an output's change from one connection state to another (RandR's connection
  // values: 0 connected, 1 disconnected, 2 unknown); none when it is no addition or removal.
  static std::optional<std::uint32_t> flagsForChange(std::optional<std::uint8_t> before,
                                                     std::uint8_t after);

 private:
  void run();
  void outputChanged(std::uint32_t output, std::uint8_t connection);  // monitor thread

  platform::DispatchQueue& mainQueue_;
  xcb_connection_t* connection_ = nullptr;
  std::uint8_t firstEvent_ = 0;
  int wakeFd_ = -1;
  std::map<std::uint32_t, std::uint8_t> outputs_;  // monitor thread only
  DisplayCallbacks callbacks_;
  std::thread thread_;
};

}  // namespace tavrin::linux_os
