#pragma once

// Another process's descriptors, taken as it holds them (pidfd_getfd: the same open files, with
// the same access modes), and what writing to them and reading every node shows.
#include <fcntl.h>
#include <linux/input.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "Platform/linux/input/KeyboardModifiers.h"
#include "Platform/linux/input/PointingDeviceAccess.h"

namespace tavrin::linux_os::kernel {

// One descriptor of another process: its number there, what it is open on, and this process's
// copy of it.
struct HeldDescriptor {
  int number = -1;
  std::string path;  // "/dev/input/event4", "/dev/uinput", "socket:[1234]", …
  bool writable = false;
  int copy = -1;
};

// The descriptors of the process that are open on a device node (/dev/...), copied here; the
// copies are closed with the list.
class HeldDescriptors {
 public:
  explicit HeldDescriptors(pid_t pid) {
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0) return;
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(fds, error)) {
      const std::string path = std::filesystem::read_symlink(entry.path(), error).string();
      if (error || path.rfind("/dev/", 0) != 0 || path == "/dev/null" ||
          path.rfind("/dev/pts", 0) == 0)
        continue;
      HeldDescriptor held;
      held.number = std::stoi(entry.path().filename().string());
      held.path = path;
      held.copy = static_cast<int>(::syscall(SYS_pidfd_getfd, pidfd, held.number, 0));
      if (held.copy < 0) continue;
      const int flags = ::fcntl(held.copy, F_GETFL);
      held.writable = (flags & O_ACCMODE) != O_RDONLY;
      list_.push_back(held);
    }
    ::close(pidfd);
  }
  ~HeldDescriptors() {
    for (const HeldDescriptor& held : list_) ::close(held.copy);
  }
  HeldDescriptors(const HeldDescriptors&) = delete;
  HeldDescriptors& operator=(const HeldDescriptors&) = delete;

  const std::vector<HeldDescriptor>& list() const { return list_; }

 private:
  std::vector<HeldDescriptor> list_;
};

// Every key code that types, as the pointing-device definition has them, but the two modifiers a
// posted click may hold, Shift and Control.
inline std::vector<unsigned> typingKeys() {
  std::vector<unsigned> keys;
  for (const unsigned code : PointingDeviceAccess::typingKeys()) {
    const bool allowedModifier = code == KEY_LEFTSHIFT || code == KEY_RIGHTSHIFT ||
                                 code == KEY_LEFTCTRL || code == KEY_RIGHTCTRL;
    if (!allowedModifier) keys.push_back(code);
  }
  return keys;
}

// The codes of one event type (EV_KEY, EV_ABS, EV_REL) the node's device has, or its properties
// (type 0 stands for INPUT_PROP_*).
inline std::set<unsigned> capabilitiesAt(const std::string& node, unsigned type) {
  std::set<unsigned> codes;
  const int fd = ::open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return codes;
  unsigned char bits[KEY_CNT / 8 + 1] = {};
  const int got = type == 0 ? ::ioctl(fd, EVIOCGPROP(sizeof bits), bits)
                            : ::ioctl(fd, EVIOCGBIT(type, sizeof bits), bits);
  for (unsigned code = 0; got > 0 && code < static_cast<unsigned>(got) * 8; ++code)
    if ((bits[code / 8] >> (code % 8)) & 1) codes.insert(code);
  ::close(fd);
  return codes;
}

// Writes a press (value 1) or release of every key, each with its SYN_REPORT, in one write; the
// write's result (negative: errno).
inline long writeKeys(int fd, const std::vector<unsigned>& keys, int value) {
  std::vector<input_event> events;
  events.reserve(keys.size() * 2);
  for (const unsigned key : keys) {
    events.push_back({{}, EV_KEY, static_cast<__u16>(key), value});
    events.push_back({{}, EV_SYN, SYN_REPORT, 0});
  }
  const ssize_t written = ::write(fd, events.data(), events.size() * sizeof(input_event));
  return written < 0 ? -errno : written;
}

// The keys among `keys` that the node's device holds down now (EVIOCGKEY: the device's state,
// whoever grabs it).
inline std::vector<unsigned> keysDownAt(const std::string& node,
                                        const std::vector<unsigned>& keys) {
  std::vector<unsigned> down;
  const int fd = ::open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return down;
  unsigned char state[KEY_CNT / 8 + 1] = {};
  if (::ioctl(fd, EVIOCGKEY(sizeof state), state) >= 0) {
    for (const unsigned key : keys)
      if ((state[key / 8] >> (key % 8)) & 1) down.push_back(key);
  }
  ::close(fd);
  return down;
}

}  // namespace tavrin::linux_os::kernel
