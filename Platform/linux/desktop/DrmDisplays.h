#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Platform/Dispatch.h"
#include "Platform/Displays.h"
#include "Platform/linux/desktop/DisplayCallbacks.h"

struct udev;
struct udev_monitor;

namespace tavrin::linux_os {

// Display changes from the kernel, for desktops without X11: the drm subsystem's "change" uevent
// with HOTPLUG=1 says some connector changed, and the connectors' "status" files in sysfs say
// which (a connector becoming "connected" is a display added, one leaving it a display removed;
// the display is a number derived from the connector's name). A udev monitor served by one thread
// that sleeps in poll(2); callbacks run on the main queue. Without udev, no callback ever runs.
class DrmDisplays : public platform::Displays {
 public:
  explicit DrmDisplays(platform::DispatchQueue& mainQueue,
                       std::string drmDirectory = "/sys/class/drm");
  ~DrmDisplays() override;
  DrmDisplays(const DrmDisplays&) = delete;
  DrmDisplays& operator=(const DrmDisplays&) = delete;

  bool listening() const { return monitor_ != nullptr; }

  void CGDisplayRegisterReconfigurationCallback(platform::DisplayReconfigurationCallback callback,
                                                void* context) override;
  void CGDisplayRemoveReconfigurationCallback(platform::DisplayReconfigurationCallback callback,
                                              void* context) override;

  // Connector ("card0-HDMI-A-1") → connected, from each "<card>-<connector>/status".
  static std::map<std::string, bool> connectorStates(const std::string& drmDirectory);
  // (display, flags) for every connector whose connection changed; a connector seen for the first
  // time counts as changed from disconnected.
  static std::vector<std::pair<std::uint32_t, std::uint32_t>> changesBetween(
      const std::map<std::string, bool>& before, const std::map<std::string, bool>& after);
  static std::uint32_t displayFor(const std::string& connector);

 private:
  void run();

  platform::DispatchQueue& mainQueue_;
  const std::string drmDirectory_;
  udev* udev_ = nullptr;
  udev_monitor* monitor_ = nullptr;
  int wakeFd_ = -1;
  std::map<std::string, bool> connectors_;  // monitor thread only, after the constructor
  DisplayCallbacks callbacks_;
  std::thread thread_;
};

}  // namespace tavrin::linux_os
