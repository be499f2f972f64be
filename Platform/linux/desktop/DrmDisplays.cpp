/*
 * Turns kernel hotplug news into display callbacks by comparing two snapshots of the connectors.
 * The constructor subscribes to udev, takes the first snapshot and starts a thread; for each
 * hotplug event that thread takes a new snapshot, hands the differences to the main queue and
 * keeps the new one for the next comparison. The destructor wakes the thread through an eventfd
 * and joins it before releasing what it uses.
 */
#include "Platform/linux/desktop/DrmDisplays.h"

#include <dirent.h>
#include <libudev.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

namespace tavrin::linux_os {

std::map<std::string, bool> DrmDisplays::connectorStates(const std::string& drmDirectory) {
  std::map<std::string, bool> states;
  DIR* dir = ::opendir(drmDirectory.c_str());
  if (dir == nullptr) return states;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    // Connectors are "cardN-NAME"; the cards themselves and render nodes have no '-'.
    if (name.rfind("card", 0) != 0 || name.find('-') == std::string::npos) continue;
    std::ifstream file(drmDirectory + "/" + name + "/status");
    std::string status;
    // A connector whose status cannot be read is left out, and changesBetween then treats it as
    // disconnected.
    if (!std::getline(file, status)) continue;
    states.emplace(name, status == "connected");
  }
  ::closedir(dir);
  return states;
}

std::uint32_t DrmDisplays::displayFor(const std::string& connector) {
  // FNV-1a: the same connector gives the same number in every process and run.
  std::uint32_t hash = 2166136261u;
  // The unsigned char keeps bytes above 127 from being sign-extended into the upper bits. The
  // product wraps modulo 2^32, and an empty name gives the start value itself.
  for (const unsigned char c : connector) hash = (hash ^ c) * 16777619u;
  return hash;
}

std::vector<std::pair<std::uint32_t, std::uint32_t>> DrmDisplays::changesBetween(
    const std::map<std::string, bool>& before, const std::map<std::string, bool>& after) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> changes;
  // With before {A: on, B: off} and after {B: on, C: off}, this loop reports B as added and is
  // silent about C; the loop below reports A as removed.
  for (const auto& [connector, connected] : after) {
    const auto found = before.find(connector);
    const bool was = found != before.end() && found->second;
    if (connected != was)
      changes.emplace_back(displayFor(connector),
                           connected ? platform::kDisplayAddFlag : platform::kDisplayRemoveFlag);
  }
  // Connectors that vanished altogether, such as those of an unplugged dock, are missing from the
  // loop above.
  for (const auto& [connector, connected] : before) {
    if (connected && after.find(connector) == after.end())
      changes.emplace_back(displayFor(connector), platform::kDisplayRemoveFlag);
  }
  return changes;
}

DrmDisplays::DrmDisplays(platform::DispatchQueue& mainQueue, std::string drmDirectory)
    : mainQueue_(mainQueue), drmDirectory_(std::move(drmDirectory)) {
  udev_ = ::udev_new();
  if (udev_ == nullptr) return;
  monitor_ = ::udev_monitor_new_from_netlink(udev_, "udev");
  if (monitor_ == nullptr ||
      ::udev_monitor_filter_add_match_subsystem_devtype(monitor_, "drm", nullptr) < 0 ||
      ::udev_monitor_enable_receiving(monitor_) < 0) {
    if (monitor_ != nullptr) ::udev_monitor_unref(monitor_);
    monitor_ = nullptr;
    ::udev_unref(udev_);
    udev_ = nullptr;
    return;
  }
  // Read after listening starts, so that no change falls between the two.
  connectors_ = connectorStates(drmDirectory_);
  wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  thread_ = std::thread([this] { run(); });
}

DrmDisplays::~DrmDisplays() {
  // No monitor means the constructor gave up, released everything and started no thread.
  if (monitor_ == nullptr) return;
  const std::uint64_t one = 1;
  while (::write(wakeFd_, &one, sizeof one) < 0 && errno == EINTR) {
  }
  // The thread polls both descriptors and reads the monitor, so they may be closed only once it
  // has ended.
  thread_.join();
  ::close(wakeFd_);
  ::udev_monitor_unref(monitor_);
  ::udev_unref(udev_);
}

void DrmDisplays::CGDisplayRegisterReconfigurationCallback(
    platform::DisplayReconfigurationCallback callback, void* context) {
  callbacks_.add(callback, context);
}

void DrmDisplays::CGDisplayRemoveReconfigurationCallback(
    platform::DisplayReconfigurationCallback callback, void* context) {
  callbacks_.remove(callback, context);
}

void DrmDisplays::run() {
  const int monitorFd = ::udev_monitor_get_fd(monitor_);
  for (;;) {
    pollfd fds[2] = {{monitorFd, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Looked at before the monitor, so that pending udev events cannot delay the destructor.
    if (fds[1].revents & POLLIN) return;
    udev_device* device = ::udev_monitor_receive_device(monitor_);
    if (device == nullptr) continue;
    const char* action = ::udev_device_get_action(device);
    const char* hotplug = ::udev_device_get_property_value(device, "HOTPLUG");
    // Both strings belong to the device, so they are compared before it is released.
    const bool changed = action != nullptr && std::strcmp(action, "change") == 0 &&
                         hotplug != nullptr && std::strcmp(hotplug, "1") == 0;
    ::udev_device_unref(device);
    if (!changed) continue;
    auto now = connectorStates(drmDirectory_);
    for (const auto& [display, flags] : changesBetween(connectors_, now))
      callbacks_.post(mainQueue_, display, flags);
    connectors_ = std::move(now);
  }
}

}  // namespace tavrin::linux_os
