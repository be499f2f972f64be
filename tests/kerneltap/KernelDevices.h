#pragma once

#include <fcntl.h>
#include <libevdev/libevdev.h>
#include <linux/input.h>
#include <linux/uhid.h>
#include <linux/uinput.h>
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
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "Platform/linux/KeyboardModifiers.h"
#include "Platform/linux/LinuxEventServices.h"
#include "Platform/linux/TappedDevice.h"
#include "Platform/linux/UinputDevice.h"

// What the kernel tests drive and read: "physical" devices made with uinput, a reader thread
// that hands their frames to the event services, and readers of the nodes the services make.
namespace tavrin::linux_os::kernel {

inline double nowSeconds() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

inline void emit(int fd, unsigned type, unsigned code, int value) {
  input_event event{};
  event.type = static_cast<__u16>(type);
  event.code = static_cast<__u16>(code);
  event.value = value;
  if (::write(fd, &event, sizeof event) != static_cast<ssize_t>(sizeof event)) std::abort();
}
inline void sync(int fd) {
  emit(fd, EV_SYN, SYN_REPORT, 0);
}

// A device made through uinput by the test: the hardware.
class SourceDevice {
 public:
  enum class Kind { clickpad, mouse };
  SourceDevice(Kind kind, const char* name) : name_(name) {
    fd_ = ::open("/dev/uinput", O_RDWR | O_CLOEXEC);
    if (fd_ < 0) std::abort();
    ::ioctl(fd_, UI_SET_EVBIT, EV_KEY);
    ::ioctl(fd_, UI_SET_KEYBIT, BTN_LEFT);
    if (kind == Kind::mouse) {
      ::ioctl(fd_, UI_SET_KEYBIT, BTN_RIGHT);
      ::ioctl(fd_, UI_SET_EVBIT, EV_REL);
      ::ioctl(fd_, UI_SET_RELBIT, REL_X);
      ::ioctl(fd_, UI_SET_RELBIT, REL_Y);
      ::ioctl(fd_, UI_SET_RELBIT, REL_WHEEL);
    } else {
      for (unsigned key : {BTN_TOUCH, BTN_TOOL_FINGER, BTN_TOOL_DOUBLETAP, BTN_TOOL_TRIPLETAP,
                           BTN_TOOL_QUADTAP, BTN_TOOL_QUINTTAP}) {
        ::ioctl(fd_, UI_SET_KEYBIT, key);
      }
      ::ioctl(fd_, UI_SET_EVBIT, EV_ABS);
      axis(ABS_X, 0, 1000, 10);
      axis(ABS_Y, 0, 800, 10);
      axis(ABS_MT_SLOT, 0, 4, 0);
      axis(ABS_MT_TRACKING_ID, 0, 65535, 0);
      axis(ABS_MT_POSITION_X, 0, 1000, 10);
      axis(ABS_MT_POSITION_Y, 0, 800, 10);
      axis(ABS_MT_PRESSURE, 0, 255, 0);
      ::ioctl(fd_, UI_SET_PROPBIT, INPUT_PROP_POINTER);
      ::ioctl(fd_, UI_SET_PROPBIT, INPUT_PROP_BUTTONPAD);
    }
    uinput_setup setup{};
    setup.id.bustype = BUS_USB;
    setup.id.vendor = 0x1234;
    setup.id.product = kind == Kind::mouse ? 0x5679 : 0x5678;
    std::snprintf(setup.name, sizeof setup.name, "%s", name);
    if (::ioctl(fd_, UI_DEV_SETUP, &setup) != 0 || ::ioctl(fd_, UI_DEV_CREATE) != 0) std::abort();
  }
  ~SourceDevice() { unplug(); }
  void unplug() {
    if (fd_ < 0) return;
    ::ioctl(fd_, UI_DEV_DESTROY);
    ::close(fd_);
    fd_ = -1;
  }
  int fd() const { return fd_; }
  const std::string& name() const { return name_; }

  // One frame of contacts: (slot, tracking id or -1, x, y); tool keys follow the count.
  struct Contact {
    int slot;
    int id;
    int x = 500;
    int y = 400;
    int pressure = 40;
  };
  void touches(const std::vector<Contact>& contacts, int fingersDown) {
    for (const Contact& c : contacts) {
      emit(fd_, EV_ABS, ABS_MT_SLOT, c.slot);
      emit(fd_, EV_ABS, ABS_MT_TRACKING_ID, c.id);
      if (c.id < 0) continue;
      emit(fd_, EV_ABS, ABS_MT_POSITION_X, c.x);
      emit(fd_, EV_ABS, ABS_MT_POSITION_Y, c.y);
      emit(fd_, EV_ABS, ABS_MT_PRESSURE, c.pressure);
    }
    static const unsigned tools[] = {BTN_TOOL_FINGER, BTN_TOOL_DOUBLETAP, BTN_TOOL_TRIPLETAP,
                                     BTN_TOOL_QUADTAP, BTN_TOOL_QUINTTAP};
    emit(fd_, EV_KEY, BTN_TOUCH, fingersDown > 0 ? 1 : 0);
    for (int i = 0; i < 5; ++i) emit(fd_, EV_KEY, tools[i], fingersDown == i + 1 ? 1 : 0);
    sync(fd_);
  }
  // Many frames in one write: the kernel takes them all before any reader runs.
  void flood(int frames, int slot) {
    std::vector<input_event> events;
    for (int i = 0; i < frames; ++i) {
      for (auto [type, code, value] : {std::tuple{EV_ABS, ABS_MT_SLOT, slot},
                                       std::tuple{EV_ABS, ABS_MT_POSITION_X, 300 + i % 200},
                                       std::tuple{EV_ABS, ABS_MT_POSITION_Y, 400 + i % 3},
                                       std::tuple{EV_SYN, SYN_REPORT, 0}}) {
        input_event event{};
        event.type = static_cast<__u16>(type);
        event.code = static_cast<__u16>(code);
        event.value = value;
        events.push_back(event);
      }
    }
    const auto bytes = static_cast<ssize_t>(events.size() * sizeof(input_event));
    if (::write(fd_, events.data(), static_cast<std::size_t>(bytes)) != bytes) std::abort();
  }
  void button(int value, unsigned code = BTN_LEFT) {
    emit(fd_, EV_KEY, code, value);
    sync(fd_);
  }

 private:
  void axis(unsigned code, int minimum, int maximum, int resolution) {
    uinput_abs_setup a{};
    a.code = static_cast<__u16>(code);
    a.absinfo.minimum = minimum;
    a.absinfo.maximum = maximum;
    a.absinfo.resolution = resolution;
    ::ioctl(fd_, UI_SET_ABSBIT, code);
    ::ioctl(fd_, UI_ABS_SETUP, &a);
  }
  std::string name_;
  int fd_ = -1;
};

// A Bluetooth Magic Trackpad 2 made with uhid, which the kernel's own hid-magicmouse driver binds:
// its reports go through the real driver to an evdev node. It answers the driver's requests (the
// switch to multitouch reports) from a thread of its own.
class UhidTrackpad {
 public:
  static constexpr int kMaxTouches = 4;
  struct Touch {
    int id;
    int x = 0;
    int y = 0;
    int pressure = 30;
  };

  UhidTrackpad() {
    fd_ = ::open("/dev/uhid", O_RDWR | O_CLOEXEC);
    if (fd_ < 0) std::abort();
    static const unsigned char descriptor[] = {
        0x05, 0x01, 0x09, 0x02, 0xA1, 0x01, 0x85, 0x31, 0x05, 0x09, 0x19,
        0x01, 0x29, 0x01, 0x15, 0x00, 0x25, 0x01, 0x95, 0x01, 0x75, 0x01,
        0x81, 0x02, 0x95, 0x01, 0x75, 0x07, 0x81, 0x03, 0x06, 0x00, 0xFF,
        0x09, 0x01, 0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08, 0x95, 2 + 9 * kMaxTouches,
        0x81, 0x02, 0xC0};
    uhid_event event{};
    event.type = UHID_CREATE2;
    std::snprintf(reinterpret_cast<char*>(event.u.create2.name), sizeof event.u.create2.name,
                  "Tavrin test MT2");
    std::memcpy(event.u.create2.rd_data, descriptor, sizeof descriptor);
    event.u.create2.rd_size = sizeof descriptor;
    event.u.create2.bus = BUS_BLUETOOTH;
    event.u.create2.vendor = 0x004c;
    event.u.create2.product = 0x0265;
    write(event);
    pump_ = std::thread([this] { answer(); });
  }
  ~UhidTrackpad() {
    uhid_event event{};
    event.type = UHID_DESTROY;
    write(event);
    stopping_ = true;
    pump_.join();
    ::close(fd_);
  }

  // One report: the touches down now (the driver ends the ones left out) and the button.
  void report(const std::vector<Touch>& touches, bool clicked) {
    uhid_event event{};
    event.type = UHID_INPUT2;
    unsigned char* data = event.u.input2.data;
    data[0] = 0x31;
    data[1] = clicked ? 1 : 0;
    for (std::size_t i = 0; i < touches.size() && i < kMaxTouches; ++i) {
      pack(data + 4 + 9 * i, touches[i]);
    }
    event.u.input2.size =
        static_cast<__u16>(4 + 9 * std::min<std::size_t>(touches.size(), kMaxTouches));
    write(event);
  }

 private:
  // As hid-magicmouse unpacks a Magic Trackpad 2 touch.
  static void pack(unsigned char* t, const Touch& touch) {
    const int x = touch.x & 0x1fff;
    const int y = (-touch.y) & 0x1fff;
    t[0] = static_cast<unsigned char>(x & 0xff);
    t[1] = static_cast<unsigned char>(((x >> 8) & 0x1f) | ((y & 0x7) << 5));
    t[2] = static_cast<unsigned char>((y >> 3) & 0xff);
    t[3] = static_cast<unsigned char>(((y >> 11) & 0x3) | 0x80);
    t[4] = 40;
    t[5] = 30;
    t[6] = 60;
    t[7] = static_cast<unsigned char>(touch.pressure);
    t[8] = static_cast<unsigned char>((touch.id & 0xf) | (4 << 5));
  }
  void write(const uhid_event& event) {
    std::lock_guard lock(writeMutex_);
    if (::write(fd_, &event, sizeof event) != static_cast<ssize_t>(sizeof event)) std::abort();
  }
  void answer() {
    while (!stopping_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      uhid_event request{};
      if (::read(fd_, &request, sizeof request) <= 0) continue;
      uhid_event reply{};
      if (request.type == UHID_SET_REPORT) {
        reply.type = UHID_SET_REPORT_REPLY;
        reply.u.set_report_reply.id = request.u.set_report.id;
        write(reply);
      } else if (request.type == UHID_GET_REPORT) {
        reply.type = UHID_GET_REPORT_REPLY;
        reply.u.get_report_reply.id = request.u.get_report.id;
        reply.u.get_report_reply.err = EIO;
        write(reply);
      }
    }
  }

  int fd_ = -1;
  std::mutex writeMutex_;
  std::atomic<bool> stopping_{false};
  std::thread pump_;
};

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
  bool setGrabbed(bool grabbed) override {
    return libevdev_grab(evdev_, grabbed ? LIBEVDEV_GRAB : LIBEVDEV_UNGRAB) == 0;
  }
  std::int64_t deviceId() const override { return id_; }
  int fd() const { return fd_; }

  // Reads what is queued, handing each frame over; false once the device is gone.
  bool read(LinuxEventServices& services) {
    unsigned flags = LIBEVDEV_READ_FLAG_NORMAL;
    for (;;) {
      input_event event{};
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
        services.frame(*this, batch_.data(), batch_.size());
        batch_.clear();
      }
    }
  }
  std::atomic<int> drops{0};

 private:
  int fd_ = -1;
  libevdev* evdev_ = nullptr;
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

}  // namespace tavrin::linux_os::kernel
