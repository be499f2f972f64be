/*
 * Serves one D-Bus connection from one thread that alternates between running queued tasks,
 * letting sd-bus process messages, and sleeping in poll. Callers on other threads put tasks in a
 * queue under the mutex and then write to an eventfd, which ends the sleep. Timed tasks wait in a
 * map ordered by due time, whose first entry limits how long the sleep may last. Destruction sets
 * a flag, wakes the thread and joins it before the connection is closed.
 */
#include "Platform/linux/desktop/BusLoop.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <future>

namespace tavrin::linux_os {
namespace {

thread_local const BusLoop* runningLoop = nullptr;

std::uint64_t monotonicMicroseconds() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000000u +
         static_cast<std::uint64_t>(now.tv_nsec) / 1000u;
}

// The wait until the earlier of the connection's next deadline (a method call's timeout) and a
// delayed task's, or forever.
int pollTimeout(sd_bus* bus, std::uint64_t nextTask) {
  std::uint64_t due = UINT64_MAX;
  // sd-bus reports its deadline as an absolute CLOCK_MONOTONIC time in microseconds, the same
  // clock and unit as delayed tasks, so the two can be compared directly.
  if (bus != nullptr && ::sd_bus_get_timeout(bus, &due) < 0) due = UINT64_MAX;
  due = std::min(due, nextTask);
  if (due == UINT64_MAX) return -1;
  const std::uint64_t now = monotonicMicroseconds();
  if (due <= now) return 0;
  // Rounded up, so 1500 µs becomes 2 ms; rounding down would wake the loop before the deadline and
  // make it spin with zero timeouts until then.
  const std::uint64_t milliseconds = (due - now + 999) / 1000;
  // The cap keeps the value within int; waking early costs only one extra pass, which computes the
  // wait again.
  return milliseconds > 1000000 ? 1000000 : static_cast<int>(milliseconds);
}

}  // namespace

BusLoop::BusLoop(sd_bus* bus) : bus_(bus) {
  if (bus_ == nullptr) return;
  wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  thread_ = std::thread([this] { run(); });
}

BusLoop::~BusLoop() {
  if (bus_ == nullptr) return;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake();
  thread_.join();
  ::sd_bus_flush_close_unref(bus_);
  ::close(wakeFd_);
}

void BusLoop::wake() {
  const std::uint64_t one = 1;
  while (::write(wakeFd_, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

void BusLoop::post(Task task) {
  if (bus_ == nullptr) return;
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  wake();
}

void BusLoop::postAfter(std::chrono::milliseconds delay, Task task) {
  if (bus_ == nullptr) return;
  const auto due = monotonicMicroseconds() + static_cast<std::uint64_t>(delay.count()) * 1000u;
  {
    std::lock_guard lock(mutex_);
    delayed_.emplace(due, std::move(task));
  }
  wake();
}

void BusLoop::perform(const Task& task) {
  if (bus_ == nullptr) return;
  if (runningLoop == this) {
    // Queuing here would deadlock, because the thread would wait for a task that only it can run.
    task(bus_);
    return;
  }
  std::promise<void> done;
  // Capturing by reference is sound because this frame waits until the task has finished.
  post([&](sd_bus* bus) {
    task(bus);
    done.set_value();
  });
  done.get_future().wait();
}

void BusLoop::run() {
  runningLoop = this;
  bool readable = true;  // a lost connection stops reading; tasks still run
  for (;;) {
    std::deque<Task> tasks;
    bool stopping = false;
    std::uint64_t nextDelayed = UINT64_MAX;
    {
      std::lock_guard lock(mutex_);
      tasks.swap(tasks_);
      // Read under the same lock as the queue, so tasks posted before the stop still run below;
      // delayed tasks not yet due are dropped.
      stopping = stopping_;
      const std::uint64_t now = monotonicMicroseconds();
      while (!delayed_.empty() && delayed_.begin()->first <= now) {
        tasks.push_back(std::move(delayed_.begin()->second));
        delayed_.erase(delayed_.begin());
      }
      if (!delayed_.empty()) nextDelayed = delayed_.begin()->first;
    }
    // Run without the lock, so a task may itself post more.
    for (Task& task : tasks) task(bus_);
    if (stopping) break;
    if (readable) {
      const int processed = ::sd_bus_process(bus_, nullptr);
      // More messages may already be read into sd-bus's own queue, where poll would not see them,
      // so processing repeats until nothing is left.
      if (processed > 0) continue;
      if (processed < 0) readable = false;
    }
    pollfd fds[2] = {{wakeFd_, POLLIN, 0}, {-1, 0, 0}};
    int count = 1;
    int timeout = pollTimeout(nullptr, nextDelayed);
    if (readable) {
      fds[1].fd = ::sd_bus_get_fd(bus_);
      const int events = ::sd_bus_get_events(bus_);
      fds[1].events = static_cast<short>(events < 0 ? POLLIN : events);
      count = 2;
      timeout = pollTimeout(bus_, nextDelayed);
    }
    if (::poll(fds, static_cast<nfds_t>(count), timeout) < 0 && errno != EINTR) readable = false;
    if (fds[0].revents & POLLIN) {
      std::uint64_t value = 0;
      [[maybe_unused]] const ssize_t got = ::read(wakeFd_, &value, sizeof value);
    }
  }
  ::sd_bus_flush(bus_);
  runningLoop = nullptr;
}

sd_bus* BusLoop::openSession() {
  sd_bus* bus = nullptr;
  if (::sd_bus_open_user(&bus) < 0) return nullptr;
  return bus;
}

sd_bus* BusLoop::openSystem() {
  sd_bus* bus = nullptr;
  if (::sd_bus_open_system(&bus) < 0) return nullptr;
  return bus;
}

sd_bus* BusLoop::openAddress(const std::string& address) {
  sd_bus* bus = nullptr;
  if (::sd_bus_new(&bus) < 0) return nullptr;
  if (::sd_bus_set_address(bus, address.c_str()) < 0 || ::sd_bus_set_bus_client(bus, 1) < 0 ||
      ::sd_bus_start(bus) < 0) {
    ::sd_bus_unref(bus);
    return nullptr;
  }
  return bus;
}

}  // namespace tavrin::linux_os
