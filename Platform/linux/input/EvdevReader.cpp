#include "Platform/linux/input/EvdevReader.h"

#include <fcntl.h>
#include <libevdev/libevdev.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <future>
#include <stdexcept>

namespace tavrin::linux_os {

namespace {

double monotonicNow() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

template <class T>
void eraseValue(std::vector<T>& values, const T& value) {
  values.erase(std::remove(values.begin(), values.end(), value), values.end());
}

}  // namespace

EvdevReader::EvdevReader(EventNodeOpener openNode)
    : openNode_(std::move(openNode)),
      epoll_(epoll_create1(EPOLL_CLOEXEC)),
      wakeFd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (epoll_ < 0 || wakeFd_ < 0) throw std::runtime_error("evdev reader: no epoll or eventfd");
  epoll_event wakeEvent{};
  wakeEvent.events = EPOLLIN;
  wakeEvent.data.ptr = nullptr;
  epoll_ctl(epoll_, EPOLL_CTL_ADD, wakeFd_, &wakeEvent);
  thread_ = std::thread([this] { loop(); });
}

EvdevReader::~EvdevReader() {
  {
    std::lock_guard lock(commandMutex_);
    stopping_ = true;
  }
  wake();
  if (thread_.joinable()) thread_.join();
  for (const auto& device : devices_) device->present_.store(false, std::memory_order_release);
  devices_.clear();
  retiredThisRound_.clear();
  {
    std::lock_guard lock(heldMutex_);
    heldNodes_.clear();
  }
  ::close(wakeFd_);
  ::close(epoll_);
}

void EvdevReader::wake() {
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = ::write(wakeFd_, &one, sizeof one);
}

void EvdevReader::runOnReaderThread(const std::function<void()>& task) {
  if (onReaderThread()) {
    task();
    return;
  }
  std::promise<void> done;
  std::future<void> finished = done.get_future();
  {
    std::lock_guard lock(commandMutex_);
    if (stopping_) return;
    commands_.push_back([&task, &done] {
      task();
      done.set_value();
    });
  }
  wake();
  finished.wait();
}

bool EvdevReader::runCommands() {
  std::uint64_t count = 0;
  [[maybe_unused]] const ssize_t drained = ::read(wakeFd_, &count, sizeof count);
  std::vector<std::function<void()>> commands;
  bool stop = false;
  {
    std::lock_guard lock(commandMutex_);
    commands.swap(commands_);
    stop = stopping_;
  }
  // Commands queued before the stop still run: their callers are waiting for them.
  for (const auto& command : commands) command();
  return !stop;
}

std::shared_ptr<EvdevDevice> EvdevReader::open(const std::string& devnode) {
  std::shared_ptr<EvdevDevice> result;
  runOnReaderThread([&] {
    for (const auto& device : devices_) {
      if (device->devnode() == devnode) {
        result = device;
        return;
      }
    }
    const int fd = openNode_(devnode);
    if (fd < 0) return;
    libevdev* evdev = nullptr;
    if (libevdev_new_from_fd(fd, &evdev) != 0) {
      ::close(fd);
      return;
    }
    libevdev_set_clock_id(evdev, CLOCK_MONOTONIC);
    std::shared_ptr<EvdevDevice> device(new EvdevDevice(devnode, fd, evdev, nextPathIndexBase_));
    nextPathIndexBase_ += 1 << 17;
    epoll_event event{};
    // Edge-triggered: a block shorter than the buffer drains the device, and the kernel signals
    // each frame that comes after; epoll need not look at a drained device once more.
    event.events = EPOLLIN | EPOLLET;
    event.data.ptr = device.get();
    if (epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event) != 0) return;
    {
      std::lock_guard lock(heldMutex_);
      heldNodes_.emplace_back(devnode, fd);
    }
    devices_.push_back(device);
    result = std::move(device);
  });
  return result;
}

void EvdevReader::close(const std::shared_ptr<EvdevDevice>& device) {
  if (!device) return;
  runOnReaderThread([&] {
    if (std::find(devices_.begin(), devices_.end(), device) != devices_.end()) retire(*device);
  });
}

int EvdevReader::duplicateOf(const std::string& devnode) {
  std::lock_guard lock(heldMutex_);
  for (const auto& [node, fd] : heldNodes_) {
    if (node == devnode) return ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  }
  return -1;
}

std::vector<std::shared_ptr<EvdevDevice>> EvdevReader::devices() {
  std::vector<std::shared_ptr<EvdevDevice>> result;
  runOnReaderThread([&] { result = devices_; });
  return result;
}

void EvdevReader::addBatchObserver(EvdevBatchObserver* observer) {
  runOnReaderThread([&] { batchObservers_.push_back(observer); });
}
void EvdevReader::removeBatchObserver(EvdevBatchObserver* observer) {
  runOnReaderThread([&] { eraseValue(batchObservers_, observer); });
}
void EvdevReader::addFrameObserver(EvdevFrameObserver* observer) {
  runOnReaderThread([&] { frameObservers_.push_back(observer); });
}
void EvdevReader::removeFrameObserver(EvdevFrameObserver* observer) {
  runOnReaderThread([&] { eraseValue(frameObservers_, observer); });
}

[[gnu::hot]] void EvdevReader::loop() {
  constexpr int kMaxEvents = 16;
  epoll_event ready[kMaxEvents];
  for (;;) {
    const int count = epoll_wait(epoll_, ready, kMaxEvents, -1);
    if (count < 0) {
      if (errno == EINTR) continue;
      return;
    }
    for (int i = 0; i < count; ++i) {
      if (ready[i].data.ptr == nullptr) {
        if (!runCommands()) return;
        continue;
      }
      EvdevDevice* device = nullptr;
      for (const auto& held : devices_) {
        if (held.get() == ready[i].data.ptr) device = held.get();
      }
      if (device == nullptr) continue;  // retired by an earlier event of this round
      if ((ready[i].events & EPOLLIN) != 0) readDevice(*device);
      if (device->present() && (ready[i].events & (EPOLLHUP | EPOLLERR)) != 0) retire(*device);
    }
    retiredThisRound_.clear();
  }
}

[[gnu::hot]] void EvdevReader::readDevice(EvdevDevice& device) {
  // The kernel's events in blocks, as many as are there: libevdev would hand them over one at a
  // time and read once more to find none left. A block shorter than the buffer drained the
  // device's queue; the next waits for epoll. After a resync the queue may hold what came since.
  for (;;) {
    const ssize_t got = ::read(device.fd_, readBuffer_.data(), sizeof readBuffer_);
    if (got < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN) retire(device);  // ENODEV: unplugged; anything else as well
      return;
    }
    const std::size_t count = static_cast<std::size_t>(got) / sizeof(input_event);
    bool resynced = false;
    for (std::size_t i = 0; i < count; ++i) {
      input_event& event = readBuffer_[i];
      if (event.type == EV_SYN && event.code == SYN_DROPPED) {
        // What follows in the block is covered by the kernel's state, which libevdev asks for.
        resync(device, event);
        resynced = true;
        break;
      }
      if (device.state_.apply(event)) handleEvent(device, event);
    }
    if (!device.present()) return;
    if (!resynced && count < readBuffer_.size()) return;
  }
}

void EvdevReader::resync(EvdevDevice& device, const input_event& dropped) {
  // The SYN_DROPPED itself: what was read of this batch is void; the kernel's state follows.
  device.batch_.clear();
  device.state_.commit();
  device.assembler_.process(dropped);
  device.assembler_.acceptKernelState();
  for (EvdevBatchObserver* observer : batchObservers_) observer->onDropped(device);
  // Each step writes the handle under the state mutex, which the events' observers must not
  // find held.
  input_event event{};
  device.state_.nextSyncEvent(LIBEVDEV_READ_FLAG_FORCE_SYNC, event);
  for (;;) {
    const int status = device.state_.nextSyncEvent(LIBEVDEV_READ_FLAG_SYNC, event);
    if (status == LIBEVDEV_READ_STATUS_SYNC) {
      handleEvent(device, event);
      continue;
    }
    if (status == -EINTR) continue;
    if (status != -EAGAIN) retire(device);
    return;  // synced (the keeper took the handle's values again): back to the ordinary stream
  }
}

[[gnu::hot]] void EvdevReader::handleEvent(EvdevDevice& device, const input_event& event) {
  device.batch_.push_back(event);
  if (event.type != EV_SYN || event.code != SYN_REPORT) {
    device.assembler_.process(event);
    return;
  }
  // The batch goes on (to the tap and the desktop) before its contact frame is made: the pointer
  // waits for nothing the frame's observers need. Whoever looks at the device's handle then sees
  // the frame in it.
  device.state_.commit();
  const std::span<const input_event> batch(device.batch_.data(), device.batch_.size());
  for (EvdevBatchObserver* observer : batchObservers_) observer->onBatch(device, batch);
  device.batch_.clear();
  const EvdevFrameObserver* handler = device.frameHandler_.load(std::memory_order_acquire);
  device.assembler_.setFramesTaken(!frameObservers_.empty() ||
                                   (handler != nullptr && handler->takesFrames()));
  if (device.assembler_.process(event)) deliverFrame(device);
}

[[gnu::hot]] void EvdevReader::deliverFrame(EvdevDevice& device) {
  const std::span<const platform::MTTouch> contacts = device.assembler_.frame();
  const double timestamp = device.assembler_.frameTimestamp();
  const std::int32_t number = device.assembler_.frameNumber();
  if (EvdevFrameObserver* handler = device.frameHandler_.load(std::memory_order_acquire)) {
    handler->onFrame(device, contacts, timestamp, number);
  }
  for (EvdevFrameObserver* observer : frameObservers_) {
    observer->onFrame(device, contacts, timestamp, number);
  }
}

void EvdevReader::retire(EvdevDevice& device) {
  epoll_ctl(epoll_, EPOLL_CTL_DEL, device.fd_, nullptr);
  device.batch_.clear();
  if (device.assembler_.endAll(monotonicNow())) deliverFrame(device);
  device.present_.store(false, std::memory_order_release);
  for (EvdevBatchObserver* observer : batchObservers_) observer->onDeviceGone(device);
  // The descriptor stays open until the last holder lets go, so a grab from another thread
  // never meets a reused number.
  {
    std::lock_guard lock(heldMutex_);
    std::erase_if(heldNodes_, [&device](const auto& held) { return held.second == device.fd_; });
  }
  const auto held = std::find_if(devices_.begin(), devices_.end(),
                                 [&device](const auto& each) { return each.get() == &device; });
  if (held == devices_.end()) return;
  retiredThisRound_.push_back(std::move(*held));
  devices_.erase(held);
}

}  // namespace tavrin::linux_os
