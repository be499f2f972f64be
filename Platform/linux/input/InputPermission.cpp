/*
 * Finds out whether the program can reach the pointing devices, either through the input service's
 * socket or by opening the nodes itself, and words the advice for the user when it cannot. Nodes
 * are judged by their capabilities, read from the node or from sysfs, together with udev's record
 * where there is one. The answers are worked out afresh at each call and not cached. A watcher
 * thread reports only that something changed in the relevant folders; whoever it calls has to ask
 * again.
 */
#include "Platform/linux/input/InputPermission.h"

#include <fcntl.h>
#include <libudev.h>
#include <linux/input.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bitset>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "Platform/linux/input/InputServiceProtocol.h"
#include "Platform/linux/input/KeyboardModifiers.h"
#include "Platform/linux/input/PointingDeviceAccess.h"
#include "Platform/linux/input/UdevMutex.h"
#include "Platform/linux/input/VirtualDeviceMarker.h"

namespace tavrin::linux_os {
namespace {

// A sysfs capability bitmap: hexadecimal words of 64 bits, the most significant first.
std::vector<bool> readCapabilities(const std::string& path) {
  // Words are read in file order and walked backwards, so index 0 of the result is the lowest bit.
  // For "1 3" the last word sets bits 0 and 1 and the first sets bit 64. A file that cannot be
  // opened gives an empty list, which means no capabilities.
  std::vector<std::string> words;
  if (FILE* file = std::fopen(path.c_str(), "r")) {
    char word[32];
    while (std::fscanf(file, "%31s", word) == 1) words.emplace_back(word);
    std::fclose(file);
  }
  std::vector<bool> bits;
  for (auto word = words.rbegin(); word != words.rend(); ++word) {
    const unsigned long long value = std::strtoull(word->c_str(), nullptr, 16);
    for (unsigned i = 0; i < 64; ++i) bits.push_back(((value >> i) & 1) != 0);
  }
  return bits;
}

template <std::size_t N>
void copyBits(const std::vector<bool>& bits, std::bitset<N>& into) {
  // Stops at the shorter of the two: surplus bits are dropped, and bits the source lacks keep
  // their value.
  for (std::size_t i = 0; i < bits.size() && i < N; ++i) into[i] = bits[i];
}

// Gives the first line without its newline, at most 255 characters, and an empty string when the
// file cannot be read.
std::string readLine(const std::string& path) {
  std::string line;
  if (FILE* file = std::fopen(path.c_str(), "r")) {
    char buffer[256];
    if (std::fgets(buffer, sizeof buffer, file) != nullptr) line = buffer;
    std::fclose(file);
  }
  if (!line.empty() && line.back() == '\n') line.pop_back();
  return line;
}

// Parses hexadecimal, with or without a prefix: "0011" gives 17. An unreadable file or text gives
// 0.
unsigned readNumber(const std::string& path) {
  unsigned value = 0;
  if (FILE* file = std::fopen(path.c_str(), "r")) {
    if (std::fscanf(file, "%x", &value) != 1) value = 0;
    std::fclose(file);
  }
  return value;
}

// What the refusal is decided from; `own` marks a device this program made itself.
struct NodeCapabilities {
  EvdevDeviceInfo info;
  bool own = false;
};

// From the node when it can be opened, else from sysfs, which anyone may read.
NodeCapabilities capabilitiesOf(const std::string& node) {
  NodeCapabilities caps;
  std::vector<bool> abs;
  const int fd = ::open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // For /dev/input/event5 this is /sys/class/input/event5/device/, where the same facts stand as
    // text files.
    const std::string base =
        "/sys/class/input/" + std::filesystem::path(node).filename().string() + "/device/";
    copyBits(readCapabilities(base + "capabilities/rel"), caps.info.relative);
    copyBits(readCapabilities(base + "capabilities/key"), caps.info.keys);
    copyBits(readCapabilities(base + "properties"), caps.info.properties);
    abs = readCapabilities(base + "capabilities/abs");
    caps.info.bustype = static_cast<std::uint16_t>(readNumber(base + "id/bustype"));
    caps.own = isProjectVirtualDevice(readLine(base + "name"), readLine(base + "phys"));
  } else {
    // Asks the kernel for a bitmap and unpacks it, lowest bit of each byte first: code 272 is bit
    // 0 of byte 34. The buffer has the same count / 8 + 1 bytes as the length in each request, so
    // the kernel cannot write past it. A failed request leaves zeros, hence no capabilities.
    auto read = [fd](unsigned long request, std::size_t count) {
      std::vector<unsigned char> bytes(count / 8 + 1);
      ::ioctl(fd, request, bytes.data());
      std::vector<bool> bits(bytes.size() * 8);
      for (std::size_t i = 0; i < bits.size(); ++i) bits[i] = (bytes[i / 8] >> (i % 8)) & 1;
      return bits;
    };
    copyBits(read(EVIOCGBIT(EV_REL, REL_CNT / 8 + 1), REL_CNT), caps.info.relative);
    copyBits(read(EVIOCGBIT(EV_KEY, KEY_CNT / 8 + 1), KEY_CNT), caps.info.keys);
    copyBits(read(EVIOCGPROP(INPUT_PROP_CNT / 8 + 1), INPUT_PROP_CNT), caps.info.properties);
    abs = read(EVIOCGBIT(EV_ABS, ABS_CNT / 8 + 1), ABS_CNT);
    input_id id{};
    if (::ioctl(fd, EVIOCGID, &id) >= 0) caps.info.bustype = id.bustype;
    // Both buffers start zeroed and the requests offer one byte less than their size, so the text
    // stays terminated. A device without a physical path fails the second request and counts as
    // not our own.
    char phys[64] = "";
    char name[256] = "";
    ::ioctl(fd, EVIOCGNAME(sizeof name - 1), name);
    caps.own =
        ::ioctl(fd, EVIOCGPHYS(sizeof phys - 1), phys) >= 0 && isProjectVirtualDevice(name, phys);
    ::close(fd);
  }
  // Only the presence of each axis is filled in; ranges are not read on either path.
  for (std::size_t code = 0; code < abs.size() && code < ABS_CNT; ++code) {
    caps.info.axes[code].present = abs[code];
  }
  return caps;
}

// udev's own classification of the node, which the rule reads (hwdb entries may correct
// input_id there); none where udev keeps no record of it (a container, a system without udev).
std::optional<InputIdProperties> udevPropertiesOf(const std::string& node) {
  // Held until the function returns, so the context and the device are made, used and released
  // under the one lock.
  std::lock_guard lock(udevMutex());
  udev* context = udev_new();
  if (context == nullptr) return std::nullopt;
  const std::string name = std::filesystem::path(node).filename().string();
  udev_device* device = udev_device_new_from_subsystem_sysname(context, "input", name.c_str());
  std::optional<InputIdProperties> properties;
  // A device udev has not finished with has no settled properties yet, so it is treated like one
  // without a record.
  if (device != nullptr && udev_device_get_is_initialized(device) > 0) {
    const auto set = [device](const char* property) {
      const char* value = udev_device_get_property_value(device, property);
      return value != nullptr && std::strcmp(value, "1") == 0;
    };
    // Without this mark the result stays empty, and the caller classifies the device from its
    // capabilities instead.
    if (set("ID_INPUT")) {
      properties = InputIdProperties{.keyboard = set("ID_INPUT_KEYBOARD"),
                                     .key = set("ID_INPUT_KEY"),
                                     .mouse = set("ID_INPUT_MOUSE"),
                                     .touchpad = set("ID_INPUT_TOUCHPAD")};
    }
  }
  if (device != nullptr) udev_device_unref(device);
  udev_unref(context);
  return properties;
}

}  // namespace

// An empty answer means the node is accepted. Our own devices are turned down first, since by
// capabilities alone a clone could pass for real hardware. udev's record takes precedence over the
// classification made here.
std::string InputPermission::refusalOf(const std::string& node) {
  const NodeCapabilities caps = capabilitiesOf(node);
  if (caps.own) return "a device Tavrin made";
  const std::optional<InputIdProperties> recorded = udevPropertiesOf(node);
  return PointingDeviceAccess::refusal(
      caps.info, recorded ? *recorded : PointingDeviceAccess::classify(caps.info));
}

bool InputPermission::isPointingNode(const std::string& node) {
  return refusalOf(node).empty();
}

InputPermission::InputPermission()
    : serviceSocket_(input_service::kSocketPath),
      unitDirectories_(std::begin(kUnitDirectories), std::end(kUnitDirectories)) {}

// With the nodes given, nothing is searched for: the list is used as it stands, without the
// refusal check, and the advice leaves out the paragraph on devices left alone.
InputPermission::InputPermission(std::string uinputPath, std::vector<std::string> pointingNodes,
                                 std::string serviceSocket,
                                 std::vector<std::string> unitDirectories)
    : uinputPath_(std::move(uinputPath)),
      pointingNodes_(std::move(pointingNodes)),
      findNodes_(false),
      serviceSocket_(std::move(serviceSocket)),
      unitDirectories_(std::move(unitDirectories)) {}

std::vector<std::string> InputPermission::pointingNodes() const {
  // When searching, each call scans again, so a device plugged in since the last call is included.
  return findNodes_ ? findPointingNodes() : pointingNodes_;
}

// Tries a real open, so access lists count as well as the mode. Opening uinput creates no device
// by itself, and the file is closed at once.
bool InputPermission::canWriteUinput() const {
  const int fd = ::open(uinputPath_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// A node that cannot be opened still gets here, because its capabilities are then read from sysfs.
// With no pointing devices at all the list is empty, which the trust check takes as nothing
// missing.
std::vector<std::string> InputPermission::unreadablePointingNodes() const {
  std::vector<std::string> unreadable;
  for (const std::string& node : pointingNodes()) {
    const int fd = ::open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      unreadable.push_back(node);
    } else {
      ::close(fd);
    }
  }
  return unreadable;
}

bool InputPermission::serviceInstalled() const {
  std::error_code error;
  for (const std::string& directory : unitDirectories_) {
    // The overload with an error code does not throw: a folder that cannot be searched counts as
    // not holding the unit.
    if (std::filesystem::exists(std::filesystem::path(directory) / kSocketUnit, error)) return true;
  }
  return false;
}

bool InputPermission::serviceAnswers() const {
  // The socket is there exactly while systemd listens on it (it removes it when the socket unit
  // stops); connecting would start the service for nothing but this question.
  struct stat socket {};
  // Connecting to a Unix socket takes write permission on it, so a socket this user may not write
  // counts as no service. An empty path means there is none to ask.
  return !serviceSocket_.empty() && ::stat(serviceSocket_.c_str(), &socket) == 0 &&
         S_ISSOCK(socket.st_mode) && ::access(serviceSocket_.c_str(), W_OK) == 0;
}

// Either way is enough on its own. The service is asked first, and when it answers no device node
// is opened. Direct access needs both halves: reading every pointing node and writing uinput.
bool InputPermission::AXIsProcessTrusted() const {
  return serviceAnswers() || (canWriteUinput() && unreadablePointingNodes().empty());
}

std::string InputPermission::instructions() const {
  if (AXIsProcessTrusted()) return "Tavrin has the access it needs.";
  const std::string service =
      "Tavrin gets your touchpads and mice from its input service, tavrin-inputd, which hands "
      "them only to the session in front of the screen, and never a keyboard. ";
  const std::string enable = "sudo systemctl enable --now " + std::string(kSocketUnit);
  // The installed case points to a command that is not part of the text; grantCommand gives it
  // under the same condition. The other case spells the command out, since grantCommand then gives
  // none.
  std::string text =
      serviceInstalled()
          ? service +
                "It is installed but not switched on: switch it on with the command below. "
                "Tavrin carries on as soon as it answers."
          : service +
                "It is not installed here: install its units tavrin-inputd.socket and "
                "tavrin-inputd.service (an installation keeps them in lib/systemd/system/) "
                "into /etc/systemd/system/, then run: " +
                enable + ".";
  // Lists what direct access lacks, for example "it cannot write /dev/uinput, and it cannot read
  // /dev/input/event4, /dev/input/event7". The joining words appear only when both halves fail.
  std::string missing;
  if (!canWriteUinput()) missing += "it cannot write " + uinputPath_;
  const std::vector<std::string> unreadable = unreadablePointingNodes();
  if (!unreadable.empty()) {
    missing += std::string(missing.empty() ? "" : ", and ") + "it cannot read ";
    for (std::size_t i = 0; i < unreadable.size(); ++i) {
      missing += (i == 0 ? "" : ", ") + unreadable[i];
    }
  }
  text +=
      "\n\nWithout the service Tavrin opens the devices itself where your user may: " + missing +
      ".";
  if (findNodes_) {
    std::string keyed;
    for (const std::string& node : KeyboardModifiers::eventNodes()) {
      const std::string refusal = refusalOf(node);
      // A match at position 0 means the refusal begins with the typing-keys reason. Devices
      // refused for other reasons are not listed, as they are no keyboards the user might miss.
      if (refusal.rfind(PointingDeviceAccess::kTypingKeysRefusal, 0) == 0)
        keyed += (keyed.empty() ? "" : ", ") + node + " (" + refusal + ")";
    }
    if (!keyed.empty())
      text += "\n\nLeft alone, as no keystroke may pass through Tavrin: " + keyed + ".";
  }
  return text;
}

// Offers nothing when the unit is missing, as enabling it would fail, or when access is already
// there.
std::optional<std::string> InputPermission::grantCommand() const {
  if (!serviceInstalled() || AXIsProcessTrusted()) return std::nullopt;
  return "sudo systemctl enable --now " + std::string(kSocketUnit);
}

InputPermission::~InputPermission() {
  // A thread still joinable when its object is destroyed would end the program.
  stopWatchingTrust();
}

// Replaces an earlier watch, whose thread has ended before the new one starts. `changed` runs on
// the watcher thread and must not call this or stopWatchingTrust, since the thread would then join
// itself. False means nothing is watched and `changed` will not be called.
bool InputPermission::watchTrust(std::function<void()> changed) {
  stopWatchingTrust();
  // Non-blocking, because the thread reads until nothing is left and would otherwise hang in that
  // read, deaf to the stop.
  const int inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (inotify < 0) return false;
  // The service's socket comes, a node's permissions change (logind's ACL at login, udev's
  // mode), or a node comes or goes: the folders of the socket, of /dev/uinput and of the pointing
  // devices' nodes say so.
  std::vector<std::string> folders{std::filesystem::path(uinputPath_).parent_path().string()};
  if (!serviceSocket_.empty())
    folders.push_back(std::filesystem::path(serviceSocket_).parent_path().string());
  for (const std::string& node : pointingNodes()) {
    // Several nodes usually share one folder; adding it again only renews the same watch, so
    // duplicates do no harm.
    folders.push_back(std::filesystem::path(node).parent_path().string());
  }
  // Added even when no pointing device is found now, so that the first one plugged in is noticed.
  if (findNodes_) folders.emplace_back("/dev/input");
  bool any = false;
  for (const std::string& folder : folders) {
    // One folder that can be watched is enough; a missing one is passed over. Attribute changes
    // cover permissions, the other events cover nodes and sockets coming and going.
    any |= ::inotify_add_watch(inotify, folder.c_str(),
                               IN_ATTRIB | IN_CREATE | IN_DELETE | IN_MOVED_TO) >= 0;
  }
  const int stop = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (!any || stop < 0) {
    ::close(inotify);
    if (stop >= 0) ::close(stop);
    return false;
  }
  stopFd_ = stop;
  // The thread takes copies of both descriptors and does not touch the object. It closes the
  // inotify file itself; the stop file stays with the object.
  watcher_ = std::thread([inotify, stop, changed = std::move(changed)] {
    pollfd fds[2] = {{inotify, POLLIN, 0}, {stop, POLLIN, 0}};
    alignas(inotify_event) char buffer[4096];
    while (::poll(fds, 2, -1) >= 0 || errno == EINTR) {
      // Looked at before the events, so once a stop is seen, changes still queued cause no further
      // call.
      if (fds[1].revents != 0) break;
      if ((fds[0].revents & POLLIN) == 0) continue;
      // The contents are thrown away: a burst already queued, such as several nodes created by one
      // plug, ends in a single call.
      while (::read(inotify, buffer, sizeof buffer) > 0) {
      }
      changed();
    }
    ::close(inotify);
  });
  return true;
}

void InputPermission::stopWatchingTrust() {
  if (!watcher_.joinable()) return;
  const std::uint64_t one = 1;
  // Wakes the poll, which has no timeout. The order matters: the thread polls this descriptor
  // until it is joined, so it is closed only afterwards. Once this returns, no call of the handler
  // is running.
  [[maybe_unused]] const ssize_t written = ::write(stopFd_, &one, sizeof one);
  watcher_.join();
  ::close(stopFd_);
  stopFd_ = -1;
}

// Judges every event node in turn, opening it where possible, so the cost grows with the number of
// input devices.
std::vector<std::string> InputPermission::findPointingNodes() {
  std::vector<std::string> nodes;
  for (const std::string& node : KeyboardModifiers::eventNodes()) {
    if (isPointingNode(node)) nodes.push_back(node);
  }
  return nodes;
}

}  // namespace tavrin::linux_os
