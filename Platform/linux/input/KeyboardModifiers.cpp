/*
 * Probes input nodes for keyboards, keeps those descriptors open, and merges their current key
 * state into one set of modifier flags. A scan closes every node that fails the probe. Each later
 * read asks the kernel afresh, so no event has to be consumed or tracked.
 */
#include "Platform/linux/input/KeyboardModifiers.h"

#include <fcntl.h>
#include <linux/input.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>

#include "Platform/linux/input/VirtualDeviceMarker.h"

namespace tavrin::linux_os {
namespace {

using platform::EventFlags;

// One bit per key code; the division rounds down, so the extra byte keeps the highest code in
// range.
constexpr std::size_t kKeyBytes = KEY_CNT / 8 + 1;
using KeyBits = std::array<unsigned char, kKeyBytes>;

bool bit(const KeyBits& bits, unsigned code) {
  // Code 42 is bit 2 of byte 5.
  return (bits[code / 8] >> (code % 8)) & 1;
}

bool isKeyboard(int fd) {
  // Zeroed buffers, passed one byte short, stay terminated, and empty if the ioctl fails.
  char phys[64] = "";
  char name[256] = "";
  ::ioctl(fd, EVIOCGNAME(sizeof name - 1), name);
  ::ioctl(fd, EVIOCGPHYS(sizeof phys - 1), phys);
  if (isProjectVirtualDevice(name, phys)) return false;
  KeyBits keys{};
  if (::ioctl(fd, EVIOCGBIT(EV_KEY, sizeof keys), keys.data()) < 0) return false;
  // Other devices report EV_KEY too, such as mice; a letter plus a modifier rules them out.
  return bit(keys, KEY_A) && (bit(keys, KEY_LEFTSHIFT) || bit(keys, KEY_LEFTCTRL));
}

}  // namespace

KeyboardModifiers::KeyboardModifiers() : KeyboardModifiers(eventNodes()) {}

KeyboardModifiers::KeyboardModifiers(const std::vector<std::string>& nodes) {
  rescan(nodes);
}

KeyboardModifiers::~KeyboardModifiers() {
  closeAll();
}

void KeyboardModifiers::closeAll() {
  for (int fd : fds_) ::close(fd);
  fds_.clear();
}

void KeyboardModifiers::rescan(const std::vector<std::string>& nodes) {
  closeAll();
  for (const std::string& node : nodes) {
    const int fd = ::open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    if (isKeyboard(fd)) {
      fds_.push_back(fd);
    } else {
      ::close(fd);
    }
  }
}

EventFlags KeyboardModifiers::flags() const {
  EventFlags flags;
  for (int fd : fds_) {
    KeyBits keys{};
    // An unplugged keyboard fails here and adds nothing; its descriptor stays open until the next
    // scan.
    if (::ioctl(fd, EVIOCGKEY(sizeof keys), keys.data()) < 0) continue;
    if (bit(keys, KEY_LEFTSHIFT) || bit(keys, KEY_RIGHTSHIFT)) flags = flags | EventFlags::shift;
    if (bit(keys, KEY_LEFTCTRL) || bit(keys, KEY_RIGHTCTRL)) flags = flags | EventFlags::command;
    if (bit(keys, KEY_FN)) flags = flags | EventFlags::secondaryFn;
  }
  return flags;
}

std::vector<std::string> KeyboardModifiers::eventNodes() {
  std::vector<std::string> nodes;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/input", error)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("event", 0) == 0) nodes.push_back(entry.path().string());
  }
  // Directory order is unspecified; this order is textual, so event10 precedes event2.
  std::sort(nodes.begin(), nodes.end());
  return nodes;
}

}  // namespace tavrin::linux_os
