/*
 * Tells a separate watchdog process which devices are grabbed and which outputs may hold keys, and
 * enters the same files in the table used on a fatal signal. Each grabbed device or virtual
 * pointer becomes an entry, kept under mutex_ and sent over a socket. A listener thread waits on
 * that socket: a letGo message runs the handler, and a lost watchdog is started again and given
 * the entries anew. Without a watchdog, the entries still serve the fatal-signal table.
 */
#include "Platform/linux/input/GrabGuard.h"

#include <fcntl.h>
#include <libevdev/libevdev.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "Platform/linux/input/FatalSignalRelease.h"

extern char** environ;

namespace tavrin::linux_os {
namespace {

using platform::SystemLogLevel;

// The descriptor the watchdog finds its socket on.
constexpr int kWatchdogSocketFd = 3;
// The time endWatchdog gives the process to end by itself before killing it.
constexpr int kWatchdogExitWaitMs = 2000;

// The keys an output can hold, the buttons first, and its touch slots.
OutputRelease releaseOf(const EvdevSink& sink, int slotCount) {
  OutputRelease release;
  // A device without slots reports -1, which becomes 0; larger counts are cut to kMaxSlots.
  release.slotCount = static_cast<std::uint16_t>(
      slotCount < 0 ? 0 : std::min<int>(slotCount, OutputRelease::kMaxSlots));
  for (unsigned code = BTN_MISC; code < KEY_CNT; ++code) {
    // Once addKey refuses a key the release goes out with what it has, so codes below BTN_MISC are
    // the first to be left out.
    if (sink.hasKey(code) && !release.addKey(code)) return release;
  }
  for (unsigned code = 1; code < BTN_MISC; ++code) {
    if (sink.hasKey(code) && !release.addKey(code)) return release;
  }
  return release;
}

std::string errorText() {
  return std::strerror(errno);
}

}  // namespace

GrabGuard::GrabGuard(platform::SystemLog& log, const std::string& watchdogProgram)
    : log_(log), program_(watchdogProgram) {
  FatalSignalRelease::install();
  entries_.reserve(16);
  pageFile_ = ::memfd_create("tavrin-heartbeat", MFD_CLOEXEC);
  if (pageFile_ >= 0 && ::ftruncate(pageFile_, sizeof(WatchdogPage)) == 0) {
    void* mapped =
        ::mmap(nullptr, sizeof(WatchdogPage), PROT_READ | PROT_WRITE, MAP_SHARED, pageFile_, 0);
    if (mapped != MAP_FAILED) page_ = new (mapped) WatchdogPage;
  }
  // page_ is never null after this. A pageFile_ of -1 records that the page is on the heap, which
  // keeps the watchdog from being started and makes the destructor use delete instead of munmap.
  if (page_ == nullptr) {
    page_ = new WatchdogPage;
    if (pageFile_ >= 0) ::close(pageFile_);
    pageFile_ = -1;
  }
  if (program_.empty()) return;
  std::string error = "no page to share";
  std::lock_guard lock(mutex_);
  if (pageFile_ >= 0 && startWatchdog(error)) {
    stop_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    listener_ = std::thread([this] { listen(); });
    return;
  }
  log_.write(SystemLogLevel::error, "com-brackwell-Tavrin Cannot start the grab watchdog " +
                                        program_ + ": " + error +
                                        "; a stopped Tavrin would keep the pointer frozen");
}

GrabGuard::~GrabGuard() {
  // The listener is joined before mutex_ is taken: it may be inside restartWatchdog, which needs
  // that mutex, and joining with the lock held would deadlock.
  if (listener_.joinable()) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(stop_, &one, sizeof one);
    listener_.join();
  }
  std::lock_guard lock(mutex_);
  for (const Entry& entry : entries_) FatalSignalRelease::remove(entry.crashEntry);
  entries_.clear();
  endWatchdog();
  if (stop_ >= 0) ::close(stop_);
  if (pageFile_ >= 0) {
    ::munmap(page_, sizeof(WatchdogPage));
    ::close(pageFile_);
  } else {
    delete page_;
  }
}

// Runs with mutex_ held. On failure it leaves no process or socket behind and puts the reason in
// `error`.
bool GrabGuard::startWatchdog(std::string& error) {
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
    error = "no socket: " + errorText();
    return false;
  }
  // Above the number it is given in the watchdog, so that the move there clears close-on-exec.
  const int theirs = ::fcntl(ends[1], F_DUPFD_CLOEXEC, kWatchdogSocketFd + 1);
  ::close(ends[1]);
  if (theirs < 0) {
    ::close(ends[0]);
    error = "no descriptor: " + errorText();
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, theirs, kWatchdogSocketFd);
  posix_spawnattr_init(&attributes);
  // A spawned process inherits blocked and ignored signals, so the mask is emptied and these
  // signals get their default action back.
  sigset_t none;
  sigemptyset(&none);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) sigaddset(&defaults, signal);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  // Group 0 means a new group of its own, so a Ctrl+C in the terminal does not reach the watchdog
  // together with this process.
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  char* arguments[] = {const_cast<char*>(program_.c_str()), nullptr};
  pid_t child = -1;
  const int spawned =
      ::posix_spawn(&child, program_.c_str(), &actions, &attributes, arguments, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(theirs);
  if (spawned != 0) {
    ::close(ends[0]);
    // posix_spawn returns its error number, so errno is not consulted here.
    error = std::strerror(spawned);
    return false;
  }
  // The other end is closed in this process by now, so the socket reports it when the watchdog
  // exits.
  socket_ = ends[0];
  watchdog_ = child;
  watchdogFile_ = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
  if (!sendWatchdogMessage(socket_, {.kind = WatchdogMessageKind::page}, &pageFile_, 1)) {
    // The text is built before endWatchdog, whose system calls may change errno.
    error = "it took no page: " + errorText();
    endWatchdog();
    return false;
  }
  // Set only after the page was sent, so the page is the first message a watchdog gets.
  running_ = true;
  sendFailureLogged_ = false;
  return true;
}

void GrabGuard::endWatchdog() {
  // Each descriptor is checked and then reset to -1, so this may run after a partly failed start
  // and again from the destructor.
  running_ = false;
  if (socket_ >= 0) ::close(socket_);  // the watchdog lets go of its duplicates and ends
  socket_ = -1;
  if (watchdogFile_ >= 0) {
    // Through its process file: a number the watchdog no longer holds may be another's by now.
    pollfd ended{watchdogFile_, POLLIN, 0};
    // A process file becomes readable when its process ends; 0 means the wait ran out. The kill
    // comes before waitpid, which would otherwise block on a watchdog that hangs.
    if (::poll(&ended, 1, kWatchdogExitWaitMs) <= 0) {
      ::syscall(SYS_pidfd_send_signal, watchdogFile_, SIGKILL, nullptr, 0);
    }
    ::waitpid(watchdog_, nullptr, 0);
    ::close(watchdogFile_);
  }
  watchdogFile_ = -1;
  watchdog_ = -1;
}

bool GrabGuard::watchdogRunning() const {
  std::lock_guard lock(mutex_);
  return running_;
}

pid_t GrabGuard::watchdogProcess() const {
  std::lock_guard lock(mutex_);
  return watchdog_;
}

void GrabGuard::send(const WatchdogMessage& message, const int* files, std::size_t fileCount) {
  // Needs mutex_ held. Without a running watchdog the message is dropped quietly; a failed send is
  // logged once, until startWatchdog clears the flag.
  if (!running_ || sendWatchdogMessage(socket_, message, files, fileCount)) return;
  if (!sendFailureLogged_) {
    sendFailureLogged_ = true;
    log_.write(SystemLogLevel::error,
               "com-brackwell-Tavrin The grab watchdog takes no more devices: " + errorText());
  }
}

void GrabGuard::handOver(const Entry& entry) {
  if (entry.outputFd < 0) return;
  if (entry.grabbedFd < 0) {
    send({.kind = WatchdogMessageKind::virtualPointer, .release = entry.release}, &entry.outputFd,
         1);
    return;
  }
  const int files[2] = {entry.grabbedFd, entry.outputFd};
  // The owner's address serves only as a number: deviceReleasing sends the same one to name this
  // device.
  send({.kind = WatchdogMessageKind::deviceGrabbed,
        .device = reinterpret_cast<std::uintptr_t>(entry.owner),
        .release = entry.release},
       files, 2);
}

void GrabGuard::deviceGrabbed(TappedDevice& device, EvdevSink& clone) {
  const int grabbed = libevdev_get_fd(&device.evdev());
  const OutputRelease release = releaseOf(clone, libevdev_get_num_slots(&device.evdev()));
  std::lock_guard lock(mutex_);
  // When the signal table is full, add gives -1; the entry is kept for the watchdog, and remove
  // ignores that number later.
  entries_.push_back({&device, FatalSignalRelease::add(grabbed, clone.fd(), release), grabbed,
                      clone.fd(), release});
  // handOver reads a missing grabbed file as the mark of a virtual pointer, so a device without
  // one is not sent.
  if (grabbed >= 0) handOver(entries_.back());
}

void GrabGuard::deviceReleasing(TappedDevice& device) {
  std::lock_guard lock(mutex_);
  // Erasing the entry also keeps a restarted watchdog from being handed this device again.
  forget(&device);
  send({.kind = WatchdogMessageKind::deviceReleased,
        .device = reinterpret_cast<std::uintptr_t>(&device)},
       nullptr, 0);
}

void GrabGuard::virtualPointerMade(EvdevSink& pointer) {
  const OutputRelease release = releaseOf(pointer, 0);
  std::lock_guard lock(mutex_);
  // The -1 in place of a grabbed file is what makes handOver send this entry as the virtual
  // pointer, now and after a restart.
  entries_.push_back(
      {&pointer, FatalSignalRelease::add(-1, pointer.fd(), release), -1, pointer.fd(), release});
  handOver(entries_.back());
}

void GrabGuard::virtualPointerGoing(EvdevSink& pointer) {
  std::lock_guard lock(mutex_);
  forget(&pointer);
  send({.kind = WatchdogMessageKind::virtualPointerGone}, nullptr, 0);
}

void GrabGuard::forget(const void* owner) {
  for (auto entry = entries_.begin(); entry != entries_.end(); ++entry) {
    if (entry->owner != owner) continue;
    FatalSignalRelease::remove(entry->crashEntry);
    entries_.erase(entry);
    return;
  }
}

void GrabGuard::setLetGoHandler(std::function<void()> handler) {
  // listen calls the handler under this same mutex, so once another thread's call returns, the old
  // handler is no longer running.
  std::lock_guard lock(handlerMutex_);
  handler_ = std::move(handler);
}

void GrabGuard::listen() {
  for (;;) {
    // Built anew each round, because restartWatchdog replaces socket_.
    pollfd polled[2] = {{stop_, POLLIN, 0}, {socket_, POLLIN, 0}};
    if (::poll(polled, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (polled[0].revents != 0) return;
    bool letGo = false;
    bool gone = false;
    for (;;) {
      WatchdogMessage message;
      int files[kMaxWatchdogFiles];
      std::size_t fileCount = 0;
      if (!receiveWatchdogMessage(socket_, message, files, fileCount)) {
        // EAGAIN means that the waiting messages are used up; any other failure counts as the
        // watchdog being gone.
        gone = errno != EAGAIN && errno != EWOULDBLOCK;
        break;
      }
      // Received descriptors belong to this process and would stay open if they were not closed
      // here.
      for (std::size_t i = 0; i < fileCount; ++i) ::close(files[i]);
      // Several letGo messages read in one round lead to one log line and one handler call.
      letGo = letGo || message.kind == WatchdogMessageKind::letGo;
    }
    if (letGo) {
      log_.write(SystemLogLevel::info,
                 "com-brackwell-Tavrin The input thread stopped reading: the grab watchdog gave "
                 "the devices back to the desktop");
      // mutex_ is not held here, so the handler can call deviceReleasing and the other methods
      // that take it.
      std::lock_guard lock(handlerMutex_);
      if (handler_) handler_();
    }
    // Comes after the letGo step, so a message sent just before the watchdog ended still reaches
    // the handler.
    if (gone && !restartWatchdog()) return;
  }
}

bool GrabGuard::restartWatchdog() {
  std::lock_guard lock(mutex_);
  endWatchdog();
  // Used when the restart limit is reached: a limit of 3 would give "it went 4 times". A failed
  // start replaces it with its own reason.
  std::string error = "it went " + std::to_string(kMaxRestarts + 1) + " times";
  if (restarts_ < kMaxRestarts) {
    ++restarts_;
    if (startWatchdog(error)) {
      // The new process knows none of the earlier messages, so the entries are sent again.
      for (const Entry& entry : entries_) handOver(entry);
      log_.write(SystemLogLevel::info,
                 "com-brackwell-Tavrin The grab watchdog went; started again");
      return true;
    }
  }
  log_.write(SystemLogLevel::error,
             "com-brackwell-Tavrin The grab watchdog went and cannot start "
             "again (" +
                 error + "); a stopped Tavrin would now keep the pointer frozen");
  // The listener ends on false, and with running_ cleared by endWatchdog later sends do nothing.
  return false;
}

}  // namespace tavrin::linux_os
