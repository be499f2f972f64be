#include "Platform/linux/input/LinuxHIDSystem.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>

#include "Platform/HIDManagerSetUp.h"

namespace tavrin::linux_os {

using platform::HIDDeviceRef;
using platform::RegistryValue;

// One worker thread's loop: epoll over the monitors of the managers scheduled on it.
class LinuxHIDSystem::RunLoop {
 public:
  RunLoop()
      : epoll_(epoll_create1(EPOLL_CLOEXEC)),
        stopFd_(eventfd(0, EFD_CLOEXEC)),
        recountFd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.ptr = nullptr;
    epoll_ctl(epoll_, EPOLL_CTL_ADD, stopFd_, &event);
    event.data.ptr = this;
    epoll_ctl(epoll_, EPOLL_CTL_ADD, recountFd_, &event);
  }
  ~RunLoop() {
    ::close(recountFd_);
    ::close(stopFd_);
    ::close(epoll_);
  }
  static RunLoop*& current() {
    thread_local RunLoop* loop = nullptr;
    return loop;
  }

  void add(Manager* manager, int fd);
  void remove(Manager* manager);
  void run();
  void stop() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(stopFd_, &one, sizeof one);
  }
  // The loop's managers compare what they reported with what discovery finds now.
  void recount() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(recountFd_, &one, sizeof one);
  }

 private:
  int epoll_;
  int stopFd_;
  int recountFd_;
  std::recursive_mutex mutex_;  // guards managers_; held while a manager handles its monitor
  std::vector<Manager*> managers_;
};

class LinuxHIDSystem::Manager : public platform::HIDManagerSetUp {
 public:
  explicit Manager(LinuxHIDSystem& system) : system_(system) {}
  ~Manager() override {
    if (loop_ != nullptr) loop_->remove(this);
  }

  void IOHIDManagerScheduleWithCurrentRunLoop() override {
    RunLoop* loop = RunLoop::current();
    if (loop == nullptr || loop_ != nullptr) return;
    loop_ = loop;
    // The monitor first, so that nothing arriving during the enumeration is missed.
    monitor_ = system_.discovery_.monitor();
    if (reports()) {
      for (const DiscoveredDevice& device : system_.discovery_.enumerate()) arrived(device);
    }
    if (monitor_) loop_->add(this, monitor_->fd());
  }

  // Reports what left and what came since the last report, though udev said nothing: the
  // devices were taken back from this process, or given back.
  void recount() {
    if (!reports()) return;
    const std::vector<DiscoveredDevice> found = system_.discovery_.enumerate();
    for (auto known = present_.begin(); known != present_.end();) {
      const bool stays = std::any_of(found.begin(), found.end(), [&](const DiscoveredDevice& d) {
        return d.devnode == known->first;
      });
      if (stays) {
        ++known;
        continue;
      }
      const HIDDeviceRef handle = known->second;
      known = present_.erase(known);
      removal()(handle);
    }
    for (const DiscoveredDevice& device : found) arrived(device);
  }

  void monitorReadable() {
    std::optional<DeviceChange> change = monitor_->receive();
    if (!change || !reports()) return;
    if (change->added) {
      if (change->device) arrived(*change->device);
      return;
    }
    const auto known = present_.find(change->devnode);
    if (known == present_.end()) return;
    const HIDDeviceRef handle = known->second;
    present_.erase(known);
    removal()(handle);
  }

 private:
  void arrived(const DiscoveredDevice& device) {
    if (present_.count(device.devnode) != 0) return;  // seen by the enumeration and the monitor
    const HIDDeviceRef handle = system_.makeRecord(device);
    present_[device.devnode] = handle;
    arrival()(handle);
  }

  LinuxHIDSystem& system_;
  RunLoop* loop_ = nullptr;
  std::unique_ptr<UdevDiscovery::Monitor> monitor_;
  std::map<std::string, HIDDeviceRef> present_;  // by devnode
};

void LinuxHIDSystem::RunLoop::add(Manager* manager, int fd) {
  std::lock_guard lock(mutex_);
  managers_.push_back(manager);
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.ptr = manager;
  epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event);
}

void LinuxHIDSystem::RunLoop::remove(Manager* manager) {
  std::lock_guard lock(mutex_);
  managers_.erase(std::remove(managers_.begin(), managers_.end(), manager), managers_.end());
}

void LinuxHIDSystem::RunLoop::run() {
  epoll_event ready[8];
  for (;;) {
    const int count = epoll_wait(epoll_, ready, 8, -1);
    if (count < 0) {
      if (errno == EINTR) continue;
      return;
    }
    for (int i = 0; i < count; ++i) {
      if (ready[i].data.ptr == nullptr) return;
      std::lock_guard lock(mutex_);
      if (ready[i].data.ptr == this) {
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t drained = ::read(recountFd_, &count, sizeof count);
        for (Manager* manager : managers_) manager->recount();
        continue;
      }
      auto* manager = static_cast<Manager*>(ready[i].data.ptr);
      if (std::find(managers_.begin(), managers_.end(), manager) != managers_.end()) {
        manager->monitorReadable();
      }
    }
  }
}

LinuxHIDSystem::LinuxHIDSystem(UdevDiscovery& discovery, LinuxDeviceRegistry& registry)
    : discovery_(discovery), registry_(registry) {}

LinuxHIDSystem::~LinuxHIDSystem() {
  {
    std::lock_guard lock(mutex_);
    for (const auto& loop : loops_) loop->stop();
  }
  for (std::thread& thread : threads_) thread.join();
}

void LinuxHIDSystem::recount() {
  std::lock_guard lock(mutex_);
  for (const auto& loop : loops_) loop->recount();
}

std::unique_ptr<platform::HIDManager> LinuxHIDSystem::IOHIDManagerCreate() {
  return std::make_unique<Manager>(*this);
}

HIDDeviceRef LinuxHIDSystem::makeRecord(const DiscoveredDevice& device) {
  const platform::RegistryEntryId service = registry_.addDeviceEntry(device.traits.forceSupported);
  return records_.add({std::int64_t{device.traits.locationId}, std::int64_t{device.info.vendor},
                       std::int64_t{device.info.product}, device.info.name},
                      service);
}

std::optional<RegistryValue> LinuxHIDSystem::IOHIDDeviceGetProperty(HIDDeviceRef handle,
                                                                    std::string_view key) {
  return records_.property(handle, key);
}

std::optional<platform::RegistryEntryId> LinuxHIDSystem::IOHIDDeviceGetService(
    HIDDeviceRef handle) {
  return records_.service(handle);
}

void LinuxHIDSystem::runOnRunLoopWorker(platform::Task task) {
  auto loop = std::make_shared<RunLoop>();
  std::lock_guard lock(mutex_);
  loops_.push_back(loop);
  threads_.emplace_back([loop, task = std::move(task)]() mutable {
    RunLoop::current() = loop.get();
    task();
    loop->run();
    RunLoop::current() = nullptr;
  });
}

}  // namespace tavrin::linux_os
