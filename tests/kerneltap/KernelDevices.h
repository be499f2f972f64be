#pragma once

#include <fcntl.h>
#include <libevdev/libevdev.h>
#include <linux/input.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Platform/linux/input/EvdevHandleAccess.h"
#include "Platform/linux/input/KeyboardModifiers.h"
#include "Platform/linux/input/LinuxEventServices.h"
#include "Platform/linux/input/TappedDevice.h"
#include "Platform/linux/input/UinputDevice.h"
#include "tests/linux/guest/GuestDevice.h"

// What the kernel tests read: a reader thread that hands the frames of the devices the test makes
// (guest::GuestDevice) to the event services, a bare passthrough to measure against, and readers
// of the nodes the services make.
namespace tavrin::linux_os::kernel {

inline double nowSeconds() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// The event node whose device has this name (and, when given, a physical path with this prefix).
inline std::string findNode(const std::string& name, const std::string& physPrefix = "",
                            bool wantVirtual = false, double waitSeconds = 5) {
  const double deadline = nowSeconds() + waitSeconds;
  do {
    for (const std::string& node : KeyboardModifiers::eventNodes()) {
      const int fd = ::open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0) continue;
      char deviceName[256] = "";
      char phys[256] = "";
      ::ioctl(fd, EVIOCGNAME(sizeof deviceName - 1), deviceName);
      ::ioctl(fd, EVIOCGPHYS(sizeof phys - 1), phys);
      ::close(fd);
      const bool isVirtual = std::strncmp(phys, "tavrin-virtual/", 15) == 0;
      if (name == deviceName && isVirtual == wantVirtual &&
          std::strncmp(phys, physPrefix.c_str(), physPrefix.size()) == 0) {
        return node;
      }
    }
    ::usleep(10000);  // devtmpfs makes the node shortly after the device
  } while (nowSeconds() < deadline);
  return "";
}

// True once no device of the program is left (the nodes of a run that ended are going).
inline bool waitUntilNoVirtualDevices(double waitSeconds = 5) {
  const double deadline = nowSeconds() + waitSeconds;
  for (;;) {
    bool found = false;
    for (const std::string& node : KeyboardModifiers::eventNodes()) {
      const int fd = ::open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0) continue;
      char phys[256] = "";
      ::ioctl(fd, EVIOCGPHYS(sizeof phys - 1), phys);
      ::close(fd);
      found = found || std::strncmp(phys, "tavrin-virtual/", 15) == 0;
    }
    if (!found) return true;
    if (nowSeconds() > deadline) return false;
    ::usleep(10000);
  }
}

// An open device read by the test's reader thread, grabbed on the reader's own file.
class ReadDevice : public TappedDevice {
 public:
  explicit ReadDevice(const std::string& node, std::int64_t id) : id_(id) {
    fd_ = ::open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0 || libevdev_new_from_fd(fd_, &evdev_) != 0) std::abort();
    int clock = CLOCK_MONOTONIC;
    ::ioctl(fd_, EVIOCSCLOCKID, &clock);
    batch_.reserve(512);
  }
  ~ReadDevice() override {
    libevdev_free(evdev_);
    ::close(fd_);
  }
  libevdev& evdev() override { return *evdev_; }
  std::mutex& stateMutex() override { return stateMutex_; }
  bool setGrabbed(bool grabbed) override {
    return libevdev_grab(evdev_, grabbed ? LIBEVDEV_GRAB : LIBEVDEV_UNGRAB) == 0;
  }
  std::int64_t deviceId() const override { return id_; }
  int fd() const { return fd_; }

  // Reads what is queued, handing each frame over; false once the device is gone. libevdev
  // writes the handle as it reads, under the state mutex, which the services take as they grab:
  // it is let go while they have the frame.
  bool read(LinuxEventServices& services) {
    unsigned flags = LIBEVDEV_READ_FLAG_NORMAL;
    std::unique_lock state(stateMutex_);
    for (;;) {
      input_event event{};
      markHandleWritten(*evdev_);
      const int status = libevdev_next_event(evdev_, flags, &event);
      if (status == -EAGAIN) {
        if (flags == LIBEVDEV_READ_FLAG_SYNC) {
          flags = LIBEVDEV_READ_FLAG_NORMAL;
          continue;
        }
        return true;
      }
      if (status < 0) return false;
      if (status == LIBEVDEV_READ_STATUS_SYNC) {
        // The first sync call reports the drop itself; the partial frame before it is gone.
        if (flags == LIBEVDEV_READ_FLAG_NORMAL) {
          batch_.clear();
          ++drops;
          flags = LIBEVDEV_READ_FLAG_SYNC;
          continue;
        }
      }
      batch_.push_back(event);
      if (event.type == EV_SYN && event.code == SYN_REPORT) {
        state.unlock();
        services.frame(*this, batch_.data(), batch_.size());
        state.lock();
        batch_.clear();
      }
    }
  }
  std::atomic<int> drops{0};

 private:
  int fd_ = -1;
  libevdev* evdev_ = nullptr;
  std::mutex stateMutex_;
  std::int64_t id_;
  std::vector<input_event> batch_;
};

// One thread that sleeps in poll until a device has data, as the program's reader does.
class Reader {
 public:
  Reader(LinuxEventServices& services, const std::vector<std::string>& nodes)
      : services_(services), wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    std::int64_t id = 100;
    for (const std::string& node : nodes) {
      devices_.push_back(std::make_unique<ReadDevice>(node, id++));
      services_.deviceAdded(*devices_.back());
    }
    thread_ = std::thread([this] { run(); });
  }
  ~Reader() { stop(); }
  void stop() {
    if (!thread_.joinable()) return;
    const std::uint64_t one = 1;
    if (::write(wake_, &one, sizeof one) < 0) std::abort();
    thread_.join();
    for (auto& device : devices_) {
      if (device) services_.deviceRemoved(*device);
    }
    devices_.clear();
    ::close(wake_);
  }
  ReadDevice* device(std::size_t i) { return devices_.at(i).get(); }
  pthread_t nativeHandle() { return thread_.native_handle(); }

 private:
  void run() {
    std::vector<pollfd> fds;
    for (;;) {
      fds.clear();
      fds.push_back({wake_, POLLIN, 0});
      for (auto& device : devices_) fds.push_back({device ? device->fd() : -1, POLLIN, 0});
      if (::poll(fds.data(), fds.size(), -1) < 0) continue;
      if (fds[0].revents != 0) return;
      for (std::size_t i = 1; i < fds.size(); ++i) {
        if (fds[i].revents == 0 || !devices_[i - 1]) continue;
        if (!devices_[i - 1]->read(services_) || (fds[i].revents & (POLLHUP | POLLERR))) {
          services_.deviceRemoved(*devices_[i - 1]);
          devices_[i - 1].reset();
        }
      }
    }
  }

  LinuxEventServices& services_;
  int wake_;
  std::vector<std::unique_ptr<ReadDevice>> devices_;
  std::thread thread_;
};

// The baseline: one thread that reads a grabbed device and writes every frame unchanged to a
// uinput clone, with nothing in between.
class BarePassthrough {
 public:
  explicit BarePassthrough(const std::string& node)
      : device_(node, 1), wake_(::eventfd(0, EFD_CLOEXEC)) {
    std::string error;
    clone_ = UinputDevice::cloneOf(device_.evdev(), error);
    if (!clone_ || !device_.setGrabbed(true)) std::abort();
    thread_ = std::thread([this] { run(); });
  }
  ~BarePassthrough() {
    const std::uint64_t one = 1;
    if (::write(wake_, &one, sizeof one) < 0) std::abort();
    thread_.join();
    ::close(wake_);
  }
  pthread_t nativeHandle() { return thread_.native_handle(); }

 private:
  void run() {
    std::vector<input_event> batch;
    batch.reserve(512);
    for (;;) {
      pollfd fds[2] = {{wake_, POLLIN, 0}, {device_.fd(), POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) continue;
      if (fds[0].revents != 0) return;
      input_event event{};
      while (libevdev_next_event(&device_.evdev(), LIBEVDEV_READ_FLAG_NORMAL, &event) ==
             LIBEVDEV_READ_STATUS_SUCCESS) {
        batch.push_back(event);
        if (event.type == EV_SYN && event.code == SYN_REPORT) {
          clone_->write(batch.data(), batch.size());
          batch.clear();
        }
      }
    }
  }
  ReadDevice device_;
  std::unique_ptr<UinputDevice> clone_;
  int wake_;
  std::thread thread_;
};

// CPU time a thread has used, in seconds.
inline double threadCpuSeconds(pthread_t thread) {
  clockid_t clock{};
  if (::pthread_getcpuclockid(thread, &clock) != 0) return 0;
  timespec used{};
  ::clock_gettime(clock, &used);
  return static_cast<double>(used.tv_sec) + static_cast<double>(used.tv_nsec) / 1e9;
}

// The thread sanitizer's runtime keeps a thread of its own that wakes ten times a second: the one
// sleeping in the raw nanosleep system call (35), which glibc never makes (it sleeps with
// clock_nanosleep). Its task number, or none in other builds.
inline std::string sanitizerRuntimeTask() {
#if defined(__SANITIZE_THREAD__)
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
    if (FILE* file = std::fopen((task.path() / "syscall").c_str(), "r")) {
      long number = -1;
      const bool sleeping = std::fscanf(file, "%ld", &number) == 1 && number == 35;
      std::fclose(file);
      if (sleeping) return task.path().filename().string();
    }
  }
#endif
  return {};
}

// Context switches of every thread of the process but the caller's (and the sanitizer's).
inline long otherThreadsContextSwitches() {
  static const std::string sanitizer = sanitizerRuntimeTask();
  long total = 0;
  const std::string self = std::to_string(::gettid());
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
    const std::string name = task.path().filename().string();
    if (name == self || name == sanitizer) continue;
    if (FILE* file = std::fopen((task.path() / "status").c_str(), "r")) {
      char line[256];
      while (std::fgets(line, sizeof line, file) != nullptr) {
        long value = 0;
        if (std::sscanf(line, "voluntary_ctxt_switches: %ld", &value) == 1 ||
            std::sscanf(line, "nonvoluntary_ctxt_switches: %ld", &value) == 1) {
          total += value;
        }
      }
      std::fclose(file);
    }
  }
  return total;
}

// Reads a node the services made and keeps every event.
class Output {
 public:
  explicit Output(const std::string& node) {
    fd_ = node.empty() ? -1 : ::open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  }
  ~Output() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool ok() const { return fd_ >= 0; }
  // Reads until the predicate holds on what was read, or the time is up.
  bool waitFor(const std::function<bool(const std::vector<input_event>&)>& done,
               double seconds = 10) {
    const double deadline = nowSeconds() + seconds;
    for (;;) {
      drain();
      if (done(events)) return true;
      const double left = deadline - nowSeconds();
      if (left <= 0 || gone) return false;
      pollfd p{fd_, POLLIN, 0};
      ::poll(&p, 1, static_cast<int>(left * 1000) + 1);
    }
  }
  void drain() {
    input_event event{};
    for (;;) {
      const ssize_t n = ::read(fd_, &event, sizeof event);
      if (n == static_cast<ssize_t>(sizeof event)) {
        events.push_back(event);
        continue;
      }
      if (n < 0 && errno == ENODEV) gone = true;
      return;
    }
  }
  // Key events of this code, as values in order.
  std::vector<int> keys(unsigned code) const {
    std::vector<int> values;
    for (const input_event& e : events) {
      if (e.type == EV_KEY && e.code == code) values.push_back(e.value);
    }
    return values;
  }
  int fd() const { return fd_; }
  std::vector<input_event> events;
  bool gone = false;

 private:
  int fd_ = -1;
};

// Reads every output until `done` holds, or the time is up.
inline bool waitForAll(std::initializer_list<Output*> outputs, const std::function<bool()>& done,
                       double seconds = 10) {
  const double deadline = nowSeconds() + seconds;
  std::vector<pollfd> fds;
  for (;;) {
    for (Output* output : outputs) output->drain();
    if (done()) return true;
    const double left = deadline - nowSeconds();
    if (left <= 0) return false;
    fds.clear();
    for (Output* output : outputs) fds.push_back({output->fd(), POLLIN, 0});
    ::poll(fds.data(), fds.size(), static_cast<int>(left * 1000) + 1);
  }
}

// Middle clicks read from the outputs: each output's BTN_MIDDLE goes press, release, press…;
// -1 when one holds a press or repeats a value.
inline int middleClicks(std::initializer_list<const Output*> outputs) {
  int clicks = 0;
  for (const Output* output : outputs) {
    const std::vector<int> values = output->keys(BTN_MIDDLE);
    if (values.size() % 2 != 0) return -1;
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (values[i] != (i % 2 == 0 ? 1 : 0)) return -1;
    }
    clicks += static_cast<int>(values.size() / 2);
  }
  return clicks;
}

// Waits (polling, for what other threads and the kernel make true) until the condition holds.
inline bool eventually(const std::function<bool()>& condition, double seconds = 10) {
  const double deadline = nowSeconds() + seconds;
  while (!condition()) {
    if (nowSeconds() > deadline) return false;
    ::usleep(5000);
  }
  return true;
}

// The event nodes this process holds open, by the paths /proc/self/fd gives them; the node of a
// device that left is still held while its path reads "… (deleted)".
inline std::set<std::string> heldEventNodes() {
  std::set<std::string> held;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
    std::string target = std::filesystem::read_symlink(entry.path(), error).string();
    if (error || target.rfind("/dev/input/event", 0) != 0) continue;
    if (const std::size_t deleted = target.find(" (deleted)"); deleted != std::string::npos) {
      target.resize(deleted);
    }
    held.insert(target);
  }
  return held;
}

}  // namespace tavrin::linux_os::kernel
