/*
 * Runs a single poll loop that alternates between two states: asleep on the socket and the grabbed
 * files, or sampling a shared heartbeat while input waits unread. Messages from the socket fill
 * and empty the device list, map the page and replace the pointer's file; the loop reads all of
 * these without locks, being the only thread. A stall and the end of the socket both lead to the
 * same release routine, which ungrabs first and writes the outputs second. Entries in the poll
 * list match the device list by position, so the list is rebuilt before every poll.
 */
#include "Platform/linux/input/GrabWatchdog.h"

#include <linux/input.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

namespace tavrin::linux_os {
namespace {

// The monotonic clock does not jump when the wall clock is set, so a sample period keeps its
// length.
double monotonicSeconds() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Resets the descriptor to -1, so closing twice does nothing and cannot hit a number the system
// has since reused.
void closeFile(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

GrabWatchdog::GrabWatchdog(int socket) : socket_(socket) {
  // Room for 16 devices, and in the poll list for one more entry, the socket; more than that
  // merely reallocates.
  devices_.reserve(16);
  polled_.reserve(17);
}

GrabWatchdog::~GrabWatchdog() {
  for (Device& device : devices_) forget(device);
  closeFile(pointerFd_);
  if (page_ != nullptr) ::munmap(page_, sizeof(WatchdogPage));
  closeFile(socket_);
}

void GrabWatchdog::run() {
  bool looking = false;  // input waits: looking every sample period
  std::uint64_t heartbeat = 0;
  int unchanged = 0;
  double nextLook = 0;
  for (;;) {
    polled_.clear();
    // The socket is always entry 0, so device i sits at entry i + 1.
    polled_.push_back({socket_, POLLIN, 0});
    // While sampling, the devices are left out: their unread input would make poll return at once,
    // over and over, instead of waiting for the next look.
    if (!looking) {
      for (const Device& device : devices_) {
        // poll ignores a negative descriptor, so an unwatched device keeps its place and the
        // positions still match.
        polled_.push_back({device.watched ? device.grabbedFd : -1, POLLIN, 0});
      }
    }
    int timeout = -1;
    if (looking) {
      // Rounded up to whole milliseconds: with 30.4 ms left it waits 31; cut to 30 it would wake
      // early and spin until the time came.
      timeout = std::max(0, static_cast<int>(std::ceil((nextLook - monotonicSeconds()) * 1000)));
    }
    if (::poll(polled_.data(), polled_.size(), timeout) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // The devices first: the messages may change the list the descriptors were polled from.
    bool inputCame = false;
    for (std::size_t i = 1; i < polled_.size() && i - 1 < devices_.size(); ++i) {
      const short events = polled_[i].revents;
      if ((events & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
        devices_[i - 1].watched = false;  // unplugged: the program hears of it too
      } else if ((events & POLLIN) != 0) {
        inputCame = true;
      }
    }
    if (polled_[0].revents != 0 && !readMessages()) break;
    if (!looking) {
      // One unread event proves nothing yet; the heartbeat of this moment becomes the baseline.
      // Without the page there is no heartbeat to compare, so no sampling starts.
      if (inputCame && page_ != nullptr) {
        looking = true;
        heartbeat = page_->heartbeat.load(std::memory_order_acquire);
        unchanged = 0;
        nextLook = monotonicSeconds() + kSamplePeriodSeconds;
      }
      continue;
    }
    // A message can wake the loop before the look is due; it must not count as a sample.
    if (monotonicSeconds() < nextLook) continue;
    nextLook = monotonicSeconds() + kSamplePeriodSeconds;
    const std::uint64_t now = page_->heartbeat.load(std::memory_order_acquire);
    // The queues were emptied, so the input thread is reading; back to sleeping on the devices.
    if (!inputWaiting()) {
      looking = false;
    } else if (now != heartbeat) {
      heartbeat = now;
      // Any progress starts the count over. Only unbroken stillness counts: with input at 0 s and
      // no beat, the looks at about 0.1 to 0.5 s raise it to 5, and the fifth lets go.
      unchanged = 0;
    } else if (++unchanged >= kStallSamples) {
      letGo();
      looking = false;
    }
  }
  // The program went: nothing it held may outlive it through these duplicates.
  letGo();
  // Needed besides the call above, which returns before the pointer when no device is watched.
  pointerRelease_.writeTo(pointerFd_);
}

// Takes messages until none is left, relying on errno from the failed receive to tell an empty
// socket from an ended one.
bool GrabWatchdog::readMessages() {
  for (;;) {
    WatchdogMessage message;
    int files[kMaxWatchdogFiles];
    std::size_t fileCount = 0;
    if (receiveWatchdogMessage(socket_, message, files, fileCount)) {
      handle(message, files, fileCount);
      continue;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
    // The end of the stream (the program closed its end or died) or a broken one.
    return false;
  }
}

void GrabWatchdog::handle(const WatchdogMessage& message, const int* files, std::size_t fileCount) {
  // A file the message did not bring reads as -1. A file taken here belongs to the watchdog from
  // then on.
  const auto takeFile = [&](std::size_t index) { return index < fileCount ? files[index] : -1; };
  switch (message.kind) {
    case WatchdogMessageKind::page: {
      const int memory = takeFile(0);
      if (page_ == nullptr && memory >= 0) {
        void* mapped =
            ::mmap(nullptr, sizeof(WatchdogPage), PROT_READ | PROT_WRITE, MAP_SHARED, memory, 0);
        if (mapped != MAP_FAILED) page_ = static_cast<WatchdogPage*>(mapped);
      }
      // The mapping outlives its descriptor, so the file can be closed whether or not it was
      // mapped.
      if (memory >= 0) ::close(memory);
      return;
    }
    case WatchdogMessageKind::deviceGrabbed: {
      for (Device& device : devices_) {
        // A device grabbed anew under the same key replaces its old entry, whose duplicates are
        // closed first; forgetting sets the grabbed file to -1, which marks the entry for the
        // erase below.
        if (device.key == message.device) forget(device);
      }
      std::erase_if(devices_, [](const Device& device) { return device.grabbedFd < 0; });
      devices_.push_back({message.device, takeFile(0), takeFile(1), message.release, true});
      return;
    }
    case WatchdogMessageKind::deviceReleased:
      for (Device& device : devices_) {
        if (device.key == message.device) forget(device);
      }
      std::erase_if(devices_, [](const Device& device) { return device.grabbedFd < 0; });
      return;
    case WatchdogMessageKind::virtualPointer:
      closeFile(pointerFd_);
      pointerFd_ = takeFile(0);
      pointerRelease_ = message.release;
      return;
    case WatchdogMessageKind::virtualPointerGone:
      closeFile(pointerFd_);
      return;
    case WatchdogMessageKind::letGo:
      break;
  }
  for (std::size_t i = 0; i < fileCount; ++i) ::close(files[i]);
}

// Polls with a zero timeout, so it only asks. The socket is not in this list, so here entry i is
// device i.
bool GrabWatchdog::inputWaiting() {
  polled_.clear();
  for (const Device& device : devices_) {
    polled_.push_back({device.watched ? device.grabbedFd : -1, POLLIN, 0});
  }
  if (polled_.empty() || ::poll(polled_.data(), polled_.size(), 0) <= 0) return false;
  bool waiting = false;
  for (std::size_t i = 0; i < polled_.size(); ++i) {
    const short events = polled_[i].revents;
    // An unplugged device's last events stay unread for good: not the input thread's fault.
    if ((events & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
      devices_[i].watched = false;
    } else if ((events & POLLIN) != 0) {
      waiting = true;
    }
  }
  return waiting;
}

void GrabWatchdog::letGo() {
  bool any = false;
  for (Device& device : devices_) {
    // Unwatched devices were let go earlier or hung up, so a second stall does not release them
    // again.
    if (!device.watched) continue;
    ::ioctl(device.grabbedFd, EVIOCGRAB, 0);
    any = true;
  }
  // The outputs once the grabs are gone, so the desktop has the devices themselves first.
  for (Device& device : devices_) {
    if (!device.watched) continue;
    device.release.writeTo(device.cloneFd);
    device.watched = false;
  }
  if (!any) return;
  pointerRelease_.writeTo(pointerFd_);
  // Counted before the message goes out, so a program that acts on the message finds the count
  // already advanced.
  if (page_ != nullptr) page_->lettingsGo.fetch_add(1, std::memory_order_release);
  const WatchdogMessage told{.kind = WatchdogMessageKind::letGo};
  sendWatchdogMessage(socket_, told, nullptr, 0);
}

void GrabWatchdog::forget(Device& device) {
  closeFile(device.grabbedFd);
  closeFile(device.cloneFd);
  device.watched = false;
}

}  // namespace tavrin::linux_os
