/*
 * Opens pointing devices for one peer and makes uinput devices for it, keeping ownership of every
 * descriptor it returns. A request enters through handle, which first forgets unplugged devices
 * and then opens a node, clones an opened one, makes the virtual pointer or removes a made device.
 * Opened devices and made devices sit in two lists that share one limit. A clone is tied to its
 * opened device by the node path in its source, so it goes when that device goes. Whatever is
 * taken back passes through revoke or the destructor of Opened.
 */
#include "Programs/inputd/InputGrants.h"

#include <fcntl.h>
#include <libevdev/libevdev.h>
#include <linux/input.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "Platform/linux/input/EvdevDevice.h"
#include "Platform/linux/input/PointingDeviceAccess.h"
#include "Platform/linux/input/UinputDevice.h"
#include "Platform/linux/input/VirtualDeviceMarker.h"

namespace tavrin::inputd {

using linux_os::input_service::Request;
using linux_os::input_service::RequestKind;

namespace {

// The kernel's major number of input character devices (INPUT_MAJOR in linux/major.h).
constexpr unsigned kInputMajor = 13;

InputGrants::Outcome refused(std::string reason) {
  return {.granted = false, .fd = -1, .detail = std::move(reason)};
}

// An evdev descriptor whose device has gone or that was revoked polls as hung up.
bool hungUp(int fd) {
  // No events are asked for, since poll reports these three conditions regardless, and the timeout
  // of 0 keeps it from blocking. A poll that fails counts as not hung up, so the device is kept.
  pollfd entry{fd, 0, 0};
  return ::poll(&entry, 1, 0) > 0 && (entry.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

// Resets the caller's variable to -1, so a second call on it does nothing.
void closeIfOpen(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

// Owns the descriptor and the libevdev view over it. Being in opened_ is what makes a node
// available for cloning.
struct InputGrants::Opened {
  std::string devnode;
  std::string name;
  int fd = -1;
  libevdev* evdev = nullptr;

  ~Opened() {
    // The peer's descriptor is the same open file: from now on it reads nothing and its grab
    // is gone.
    ::ioctl(fd, EVIOCREVOKE, nullptr);
    // libevdev_free leaves the descriptor open, so it is closed separately, after its last user is
    // gone.
    libevdev_free(evdev);
    ::close(fd);
  }
};

// Has no destructor of its own that revokes: call revoke before erasing one, or held keys are not
// released and the two descriptors stay open.
struct InputGrants::Made {
  std::unique_ptr<linux_os::UinputDevice> device;
  std::string node;    // the made device's event node
  std::string source;  // the cloned device's node; empty for the virtual pointer
  int writer = -1;     // handed out
  int state = -1;      // the service's own: which keys are held
};

InputGrants::InputGrants() = default;

InputGrants::~InputGrants() {
  revokeAll();
}

// Gone devices are dropped before the request is looked at. Otherwise a node path reused after
// replugging would be answered with the dead descriptor, and unplugged devices would still count
// towards kMaxHeld.
InputGrants::Outcome InputGrants::handle(const Request& request) {
  dropGone();
  switch (request.kind) {
    case RequestKind::open:
      return open(request.devnode);
    case RequestKind::clone:
      return clone(request.devnode);
    case RequestKind::pointer:
      return pointer();
    case RequestKind::close:
      return close(request.devnode);
  }
  return refused("unknown request");
}

InputGrants::Opened* InputGrants::openedAt(const std::string& devnode) {
  for (const auto& opened : opened_) {
    if (opened->devnode == devnode) return opened.get();
  }
  return nullptr;
}

// Until an Opened takes over the descriptor and the libevdev view, each refusal below has to
// release by hand what was acquired so far.
InputGrants::Outcome InputGrants::open(const std::string& devnode) {
  // One open file per node and peer: asked again, the peer gets the same one.
  if (Opened* opened = openedAt(devnode)) {
    return {.granted = true, .fd = opened->fd, .detail = opened->name + " (again)"};
  }
  if (opened_.size() + made_.size() >= kMaxHeld) return refused("too many devices held");
  const int fd = ::open(devnode.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return refused(std::string("cannot open it: ") + std::strerror(errno));
  struct stat node {};
  // Checked on the open descriptor and not on the path, so the answer is about the very file that
  // would be handed out.
  if (::fstat(fd, &node) != 0 || !S_ISCHR(node.st_mode) || major(node.st_rdev) != kInputMajor) {
    ::close(fd);
    return refused("not an input device");
  }
  libevdev* evdev = nullptr;
  if (libevdev_new_from_fd(fd, &evdev) != 0) {
    ::close(fd);
    return refused("not an evdev device");
  }
  const linux_os::EvdevDeviceInfo info = linux_os::describe(evdev);
  // An empty text means no objection. The test for the project's own virtual devices runs only if
  // the first one had none.
  std::string whyNot = linux_os::PointingDeviceAccess::refusal(info);
  if (whyNot.empty() && linux_os::isProjectVirtualDevice(info.name, info.phys))
    whyNot = "a device this service made";
  if (!whyNot.empty()) {
    libevdev_free(evdev);
    ::close(fd);
    return refused("\"" + info.name + "\" is " + whyNot);
  }
  auto opened = std::make_unique<Opened>();
  opened->devnode = devnode;
  opened->name = "\"" + info.name + "\"";
  opened->fd = fd;
  opened->evdev = evdev;
  opened_.push_back(std::move(opened));
  return {.granted = true, .fd = fd, .detail = opened_.back()->name};
}

// The device must already be in opened_, because the clone is made from the libevdev view kept
// there.
InputGrants::Outcome InputGrants::clone(const std::string& devnode) {
  Opened* source = openedAt(devnode);
  if (source == nullptr) return refused("not opened for this program");
  // One clone per device: a new one replaces the old.
  for (auto made = made_.begin(); made != made_.end(); ++made) {
    if ((*made)->source == devnode) {
      revoke(**made);
      made_.erase(made);
      break;
    }
  }
  // Counted after the old clone is gone: with 64 held including that clone, 63 remain and the new
  // one fits; with 64 held and no old clone it is refused.
  if (opened_.size() + made_.size() >= kMaxHeld) return refused("too many devices held");
  std::string error;
  auto device = linux_os::UinputDevice::cloneOf(*source->evdev, error);
  if (!device) return refused(error);
  return handOut(std::move(device), devnode, "the clone of " + source->name);
}

InputGrants::Outcome InputGrants::pointer() {
  for (auto made = made_.begin(); made != made_.end(); ++made) {
    // An empty source marks the virtual pointer. A clone's source is never empty, since it is the
    // path of a node that was opened.
    if ((*made)->source.empty()) {
      revoke(**made);
      made_.erase(made);
      break;
    }
  }
  if (opened_.size() + made_.size() >= kMaxHeld) return refused("too many devices held");
  std::string error;
  auto device = linux_os::UinputDevice::virtualPointer(error);
  if (!device) return refused(error);
  return handOut(std::move(device), {}, "the virtual pointer");
}

// Looks through made devices alone, by their own event node. The path of an opened physical device
// is refused here; that one stays until it goes or everything is revoked.
InputGrants::Outcome InputGrants::close(const std::string& devnode) {
  for (auto made = made_.begin(); made != made_.end(); ++made) {
    if ((*made)->node != devnode) continue;
    revoke(**made);
    made_.erase(made);
    return {.granted = true, .fd = -1, .detail = "removed " + devnode};
  }
  return refused("no device of this program");
}

InputGrants::Outcome InputGrants::handOut(std::unique_ptr<linux_os::UinputDevice> device,
                                          std::string source, const std::string& detail) {
  auto made = std::make_unique<Made>();
  made->node = device->devnode();
  made->device = std::move(device);
  made->source = std::move(source);
  if (!made->node.empty()) {
    // Two separate opens, not a duplicate: EVIOCREVOKE acts on one open file, so revoking the
    // writer leaves the state descriptor able to report the held keys.
    made->writer = ::open(made->node.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
    made->state = ::open(made->node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
  }
  if (made->writer < 0 || made->state < 0) {
    // The text is built before revoke, whose system calls may change errno.
    const std::string reason = made->node.empty()
                                   ? std::string("the made device has no event node")
                                   : "cannot open " + made->node + ": " + std::strerror(errno);
    revoke(*made);
    return refused(reason);
  }
  const int fd = made->writer;
  // Copied now, because made is null after the move into the list.
  const std::string node = made->node;
  made_.push_back(std::move(made));
  return {.granted = true, .fd = fd, .detail = detail + " at " + node};
}

// The writer is cut off first, so that the peer cannot press another key between the reading of
// the held keys and their release. It also copes with a half-made device whose descriptors are
// still -1.
void InputGrants::revoke(Made& made) {
  if (made.writer >= 0) ::ioctl(made.writer, EVIOCREVOKE, nullptr);
  // Nothing the peer writes comes through any more: what it left held is let go here.
  unsigned char held[KEY_CNT / 8 + 1] = {};
  if (made.state >= 0 && made.device && ::ioctl(made.state, EVIOCGKEY(sizeof held), held) >= 0) {
    std::vector<input_event> releases;
    for (unsigned code = 0; code < KEY_CNT; ++code) {
      // One bit per key code, lowest bit first: BTN_LEFT is 272, so it is bit 0 of byte 34.
      if ((held[code / 8] >> (code % 8)) & 1)
        releases.push_back(
            {.time = {}, .type = EV_KEY, .code = static_cast<__u16>(code), .value = 0});
    }
    if (!releases.empty()) {
      // The report event closes the batch; readers treat the releases before it as one change. One
      // held button thus gives two events.
      releases.push_back({.time = {}, .type = EV_SYN, .code = SYN_REPORT, .value = 0});
      [[maybe_unused]] const auto written =
          ::write(made.device->fd(), releases.data(), releases.size() * sizeof(input_event));
    }
  }
  closeIfOpen(made.writer);
  closeIfOpen(made.state);
  made.device.reset();
}

// The count is taken before the lists are emptied. Made devices are revoked explicitly, opened
// ones by their destructor.
std::size_t InputGrants::revokeAll() {
  const std::size_t count = opened_.size() + made_.size();
  for (const auto& made : made_) revoke(*made);
  made_.clear();
  opened_.clear();
  return count;
}

void InputGrants::dropGone() {
  for (auto opened = opened_.begin(); opened != opened_.end();) {
    if (!hungUp((*opened)->fd)) {
      ++opened;
      continue;
    }
    const std::string devnode = (*opened)->devnode;
    // Clones go with their device. The virtual pointer has an empty source, matches no opened node
    // and stays.
    std::erase_if(made_, [&](const std::unique_ptr<Made>& made) {
      if (made->source != devnode) return false;
      revoke(*made);
      return true;
    });
    opened = opened_.erase(opened);
  }
}

}  // namespace tavrin::inputd
