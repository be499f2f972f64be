#pragma once

#include <poll.h>

#include <cstdint>
#include <vector>

#include "Platform/linux/input/WatchdogProtocol.h"

namespace tavrin::linux_os {

// The watchdog's side (the tavrin-watchdog program): holds duplicates of the program's grabbed
// evdev files and of its uinput files, passed over the socket, and gives the devices back to the
// desktop when the program's input thread stops taking their input: stopped (SIGSTOP stops every
// thread of a process, hence a process of its own), deadlocked, or dying slowly. A grab belongs to
// the open file, so the duplicate can let it go.
//
// It costs nothing while the devices are quiet: it sleeps in poll on the duplicates, which wake it
// only when input waits unread. Then it looks every `kSamplePeriodSeconds`: while input waits and
// the page's heartbeat has not moved for `kStallSamples` looks in a row, the input thread is
// stalled, and every watched device is ungrabbed, every output's keys and touches let go, the
// page's `lettingsGo` advanced and the program told. Those devices are no longer watched; the
// program, running again, releases them itself and grabs them anew, which hands them over again.
// When the program's end of the socket closes (it ended, or was killed with the grabs held, which
// the duplicates would otherwise keep), everything is let go and the watchdog ends.
//
// One thread: `run` until the program goes.
class GrabWatchdog {
 public:
  static constexpr double kSamplePeriodSeconds = 0.1;
  static constexpr int kStallSamples = 5;

  explicit GrabWatchdog(int socket);
  ~GrabWatchdog();  // closes every file it holds
  GrabWatchdog(const GrabWatchdog&) = delete;
  GrabWatchdog& operator=(const GrabWatchdog&) = delete;

  // Watches until the program goes; then lets everything go.
  void run();

 private:
  struct Device {
    std::uint64_t key = 0;
    int grabbedFd = -1;
    int cloneFd = -1;
    OutputRelease release{};
    bool watched = true;  // false once let go, or once its node hung up
  };

  // False once the program's end is closed.
  bool readMessages();
  void handle(const WatchdogMessage& message, const int* files, std::size_t fileCount);
  bool inputWaiting();
  void letGo();
  void forget(Device& device);

  int socket_;
  WatchdogPage* page_ = nullptr;
  std::vector<Device> devices_;
  int pointerFd_ = -1;
  OutputRelease pointerRelease_{};
  std::vector<pollfd> polled_;
};

}  // namespace tavrin::linux_os
