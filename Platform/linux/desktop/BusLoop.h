#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

struct sd_bus;

namespace tavrin::linux_os {

// One D-Bus connection served by a thread of its own, which sleeps in poll(2) on the
// connection and on an eventfd until a message or a task comes. sd-bus connections are not
// thread-safe, so everything that touches the connection runs as a task on that thread.
class BusLoop {
 public:
  using Task = std::function<void(sd_bus*)>;

  // Takes the connection (already started); none makes a loop whose tasks never run.
  explicit BusLoop(sd_bus* bus);
  ~BusLoop();  // flushes what was sent, stops the thread, closes the connection
  BusLoop(const BusLoop&) = delete;
  BusLoop& operator=(const BusLoop&) = delete;

  bool connected() const { return bus_ != nullptr; }
  // Runs the task on the bus thread.
  void post(Task task);
  // Runs the task on the bus thread once the delay has passed (the loop sleeps until then).
  void postAfter(std::chrono::milliseconds delay, Task task);
  // Runs the task on the bus thread and waits for it; from the bus thread itself it runs at once.
  void perform(const Task& task);

  // The session bus ($DBUS_SESSION_BUS_ADDRESS), the system bus, or the bus at an address; none
  // when it cannot be reached.
  static sd_bus* openSession();
  static sd_bus* openSystem();
  static sd_bus* openAddress(const std::string& address);

 private:
  void run();
  void wake();

  sd_bus* bus_;
  int wakeFd_ = -1;
  std::mutex mutex_;  // guards tasks_, delayed_ and stopping_
  std::deque<Task> tasks_;
  std::multimap<std::uint64_t, Task> delayed_;  // by when they are due, in monotonic µs
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace tavrin::linux_os
