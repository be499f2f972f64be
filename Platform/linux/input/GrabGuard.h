#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Platform/SystemLog.h"
#include "Platform/linux/input/GrabWatch.h"

namespace tavrin::linux_os {

// The program's guard over its grabs, on two levels. In the process: the fatal-signal release
// (FatalSignalRelease) knows every grabbed file and every output, so a crash gives the devices
// back before the core is written. Beside it: the watchdog program (GrabWatchdog), started with
// posix_spawn (nothing runs between fork and exec, so the threads already running do no harm) in a
// process group of its own (a terminal's stop does not stop it), which gets duplicates of the same
// files over a socket and gives the devices back when the input thread stops taking their input.
//
// A watchdog that goes (killed, say) is started again with everything handed over anew, up to
// `kMaxRestarts` times; then the log says the pointer is no longer guarded against a stop.
//
// Threads: the grab and release calls come with the event services' delivery lock held, the
// virtual pointer's from any thread; `mutex_` guards the entries, the watchdog's process and
// socket and the sending on it. A thread of the guard's own sleeps on the socket for the
// watchdog's "let go" and calls the handler (under `handlerMutex_`); it also restarts the watchdog.
class GrabGuard : public GrabWatch {
 public:
  // An empty path: no watchdog, the fatal signals only.
  GrabGuard(platform::SystemLog& log, const std::string& watchdogProgram);
  ~GrabGuard() override;  // the watchdog's socket closed and the watchdog waited for
  GrabGuard(const GrabGuard&) = delete;
  GrabGuard& operator=(const GrabGuard&) = delete;

  static constexpr int kMaxRestarts = 3;

  // The watchdog runs (it started and has not gone), and its process; -1 for none.
  bool watchdogRunning() const;
  pid_t watchdogProcess() const;

  WatchdogPage& page() override { return *page_; }
  void deviceGrabbed(TappedDevice& device, EvdevSink& clone) override;
  void deviceReleasing(TappedDevice& device) override;
  void virtualPointerMade(EvdevSink& pointer) override;
  void virtualPointerGoing(EvdevSink& pointer) override;
  void setLetGoHandler(std::function<void()> handler) override;

 private:
  struct Entry {
    const void* owner;  // the device or the virtual pointer
    int crashEntry;
    int grabbedFd;  // -1 for the virtual pointer
    int outputFd;
    OutputRelease release;
  };

  // With `mutex_` held.
  bool startWatchdog(std::string& error);
  void endWatchdog();
  void handOver(const Entry& entry);
  void send(const WatchdogMessage& message, const int* files, std::size_t fileCount);
  void forget(const void* owner);
  // The guard's thread.
  void listen();
  // The watchdog went: false once it is not started again.
  bool restartWatchdog();

  platform::SystemLog& log_;
  const std::string program_;
  WatchdogPage* page_ = nullptr;
  int pageFile_ = -1;
  int stop_ = -1;

  mutable std::mutex mutex_;  // guards what follows; socket_ is changed by the guard's thread only
  int socket_ = -1;
  pid_t watchdog_ = -1;
  int watchdogFile_ = -1;  // its pidfd
  bool running_ = false;
  int restarts_ = 0;
  std::vector<Entry> entries_;
  bool sendFailureLogged_ = false;

  std::mutex handlerMutex_;  // guards handler_
  std::function<void()> handler_;

  std::thread listener_;  // last: it starts once everything above is made
};

}  // namespace tavrin::linux_os
