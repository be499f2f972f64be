#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "Platform/linux/input/OutputRelease.h"

namespace tavrin::linux_os {

// What the program and its grab watchdog (GrabWatchdog, in a process of its own) share: one page
// of memory and a sequenced-packet socket that carries descriptors.
//
// The page: the input thread advances `heartbeat` with every frame it takes; the watchdog, having
// let go of the devices, advances `lettingsGo` before it says so on the socket.
struct WatchdogPage {
  std::atomic<std::uint64_t> heartbeat{0};
  std::atomic<std::uint32_t> lettingsGo{0};
};
static_assert(std::atomic<std::uint64_t>::is_always_lock_free &&
                  std::atomic<std::uint32_t>::is_always_lock_free,
              "the page is shared between processes: its counters must not hide a lock");

enum class WatchdogMessageKind : std::uint32_t {
  page = 1,            // → watchdog, with the page's memory file
  deviceGrabbed = 2,   // → watchdog, with the grabbed evdev file and its clone's uinput file
  deviceReleased = 3,  // → watchdog: the device is the program's again; forget its files
  virtualPointer = 4,  // → watchdog, with the virtual pointer's uinput file
  virtualPointerGone = 5,
  letGo = 6,  // → program: every device it held has been given back to the desktop
};

struct WatchdogMessage {
  WatchdogMessageKind kind{};
  std::uint64_t device = 0;  // the program's key for the device
  OutputRelease release{};   // the clone's or the virtual pointer's
};

// One message and up to `kMaxFiles` descriptors (SCM_RIGHTS), never waiting and never raising
// SIGPIPE; false when it could not be sent whole.
constexpr std::size_t kMaxWatchdogFiles = 2;
bool sendWatchdogMessage(int socket, const WatchdogMessage& message, const int* files,
                         std::size_t fileCount);
// Receives one message; the descriptors that came with it (close-on-exec) are in `files`, the
// rest -1. False, with errno saying why, when there is none now (EAGAIN), at the end of the
// stream (EPIPE), on an error, or when the message is not whole (EBADMSG).
bool receiveWatchdogMessage(int socket, WatchdogMessage& message, int (&files)[kMaxWatchdogFiles],
                            std::size_t& fileCount);

}  // namespace tavrin::linux_os
