// Runs inside a real kernel under qemu (scripts/qemu-guest-test.sh, as root, no udev daemon):
// a Bluetooth Magic Trackpad 2 emulated over uhid that the kernel's hid-magicmouse driver binds
// and a generic clickpad made with uinput, found by the discovery, read by the evdev reader,
// assembled into contact frames and tracked by the engine's multitouch tracker; the same contacts
// through the simulated machine's framework must give the same touch events. Prints one line per
// check; exits 0 when every check passed.
#include <fcntl.h>
#include <linux/uhid.h>
#include <linux/uinput.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "Platform/linux/EvdevReader.h"
#include "Platform/linux/LinuxDeviceRegistry.h"
#include "Platform/linux/LinuxHIDSystem.h"
#include "Platform/linux/LinuxMultitouchFramework.h"
#include "Platform/linux/UdevDiscovery.h"
#include "Platform/linux/VirtualDeviceMarker.h"
#include "Platform/sim/SimMachine.h"
#include "Tavrin/settings/SettingsCatalogue.h"
#include "Tavrin/touch/DevicesModel.h"
#include "Tavrin/touch/MTTouchTracker.h"

namespace {

using namespace tavrin;
using namespace tavrin::linux_os;
using namespace std::chrono_literals;

int failures = 0;

void check(bool ok, const std::string& what) {
  std::printf("%s: %s\n", ok ? "PASS" : "FAIL", what.c_str());
  if (!ok) ++failures;
}

// --- The devices ---------------------------------------------------------------------------

// The Bluetooth report descriptor hid-magicmouse expects of a Magic Trackpad 2: report 0x31,
// one button bit, then vendor bytes for up to five touches of nine bytes.
const unsigned char kTrackpadDescriptor[] = {
    0x05, 0x01, 0x09, 0x02, 0xA1, 0x01, 0x85, 0x31, 0x05, 0x09, 0x19, 0x01, 0x29, 0x01, 0x15, 0x00,
    0x25, 0x01, 0x95, 0x01, 0x75, 0x01, 0x81, 0x02, 0x95, 0x01, 0x75, 0x07, 0x81, 0x03, 0x06, 0x00,
    0xFF, 0x09, 0x01, 0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08, 0x95, 0x2F, 0x81, 0x02, 0xC0,
};

// One finger as the test places it: normalized position (y up) and whether it is down.
struct Finger {
  int id;
  float x;
  float y;
  int pressure = 60;
};

class MagicTrackpad {
 public:
  // Appears over uhid; the driver's SET_REPORT is answered by a thread of its own.
  explicit MagicTrackpad(const char* uniq) : fd_(open("/dev/uhid", O_RDWR | O_CLOEXEC)) {
    uhid_event event{};
    event.type = UHID_CREATE2;
    std::snprintf(reinterpret_cast<char*>(event.u.create2.name), sizeof event.u.create2.name,
                  "Magic Trackpad 2");
    std::snprintf(reinterpret_cast<char*>(event.u.create2.uniq), sizeof event.u.create2.uniq, "%s",
                  uniq);
    std::memcpy(event.u.create2.rd_data, kTrackpadDescriptor, sizeof kTrackpadDescriptor);
    event.u.create2.rd_size = sizeof kTrackpadDescriptor;
    event.u.create2.bus = BUS_BLUETOOTH;
    event.u.create2.vendor = 0x004C;
    event.u.create2.product = 0x0265;
    write(event);
    pump_ = std::thread([this] { pump(); });
  }
  ~MagicTrackpad() { destroy(); }
  bool ok() const { return fd_ >= 0; }

  // One report with these fingers down and `lifted` ones reported up.
  void report(const std::vector<Finger>& down, const std::vector<Finger>& lifted = {}) {
    uhid_event event{};
    event.type = UHID_INPUT2;
    unsigned char* data = event.u.input2.data;
    data[0] = 0x31;
    std::size_t offset = 4;
    for (const Finger& finger : down) pack(data + offset, finger, true), offset += 9;
    for (const Finger& finger : lifted) pack(data + offset, finger, false), offset += 9;
    event.u.input2.size = static_cast<std::uint16_t>(offset);
    write(event);
  }
  void destroy() {
    if (fd_ < 0) return;
    uhid_event event{};
    event.type = UHID_DESTROY;
    write(event);
    const std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(stop_, &one, sizeof one);
    pump_.join();
    close(fd_);
    close(stop_);
    fd_ = -1;
  }

  // The driver's axes: X -3678..3934, Y -2478..2587 (y grows towards the user).
  static int rawX(float x) { return static_cast<int>(std::lround(-3678 + x * 7612)); }
  static int rawY(float y) { return static_cast<int>(std::lround(-2478 + (1 - y) * 5065)); }

 private:
  void write(const uhid_event& event) {
    if (::write(fd_, &event, sizeof event) != sizeof event) std::perror("uhid write");
  }
  static void pack(unsigned char* t, const Finger& finger, bool down) {
    const int xr = rawX(finger.x) & 0x1fff;
    const int yr = (-rawY(finger.y)) & 0x1fff;
    t[0] = xr & 0xff;
    t[1] = ((xr >> 8) & 0x1f) | ((yr & 0x7) << 5);
    t[2] = (yr >> 3) & 0xff;
    t[3] = ((yr >> 11) & 0x3) | (down ? 0x80 : 0x40);
    t[4] = 40;  // major
    t[5] = 30;  // minor
    t[6] = 60;  // size
    t[7] = static_cast<unsigned char>(finger.pressure);
    t[8] = (finger.id & 0xf) | (4 << 5);
  }
  void pump() {
    pollfd fds[2] = {{fd_, POLLIN, 0}, {stop_, POLLIN, 0}};
    while (poll(fds, 2, -1) > 0 && (fds[1].revents & POLLIN) == 0) {
      uhid_event event{};
      if (::read(fd_, &event, sizeof event) <= 0) continue;
      uhid_event reply{};
      if (event.type == UHID_SET_REPORT) {
        reply.type = UHID_SET_REPORT_REPLY;
        reply.u.set_report_reply.id = event.u.set_report.id;
        write(reply);
      } else if (event.type == UHID_GET_REPORT) {
        reply.type = UHID_GET_REPORT_REPLY;
        reply.u.get_report_reply.id = event.u.get_report.id;
        reply.u.get_report_reply.err = EIO;
        write(reply);
      }
    }
  }

  int fd_;
  int stop_ = eventfd(0, EFD_CLOEXEC);
  std::thread pump_;
};

void absSetup(int fd, int code, int minimum, int maximum, int resolution) {
  uinput_abs_setup setup{};
  setup.code = static_cast<__u16>(code);
  setup.absinfo.minimum = minimum;
  setup.absinfo.maximum = maximum;
  setup.absinfo.resolution = resolution;
  ioctl(fd, UI_SET_ABSBIT, code);
  ioctl(fd, UI_ABS_SETUP, &setup);
}

// A uinput device: a generic clickpad (I2C, five slots, 100 × 66 mm), or what `setUp` makes.
class UinputDevice {
 public:
  static constexpr int kMaxX = 3000;
  static constexpr int kMaxY = 2000;

  UinputDevice(const char* name, const char* phys, std::uint16_t bus,
               const std::function<void(int)>& setUp)
      : fd_(open("/dev/uinput", O_RDWR | O_CLOEXEC)) {
    setUp(fd_);
    if (phys != nullptr) ioctl(fd_, UI_SET_PHYS, phys);
    uinput_setup setup{};
    setup.id.bustype = bus;
    setup.id.vendor = 0x04F3;
    setup.id.product = 0x3001;
    std::snprintf(setup.name, sizeof setup.name, "%s", name);
    ioctl(fd_, UI_DEV_SETUP, &setup);
    ioctl(fd_, UI_DEV_CREATE);
  }
  static UinputDevice* clickpad(const char* phys) {
    return new UinputDevice("Generic Clickpad", phys, BUS_I2C, [](int fd) {
      ioctl(fd, UI_SET_EVBIT, EV_KEY);
      ioctl(fd, UI_SET_EVBIT, EV_ABS);
      for (int key : {BTN_LEFT, BTN_TOUCH, BTN_TOOL_FINGER, BTN_TOOL_DOUBLETAP, BTN_TOOL_TRIPLETAP,
                      BTN_TOOL_QUADTAP, BTN_TOOL_QUINTTAP}) {
        ioctl(fd, UI_SET_KEYBIT, key);
      }
      absSetup(fd, ABS_X, 0, kMaxX, 30);
      absSetup(fd, ABS_Y, 0, kMaxY, 30);
      absSetup(fd, ABS_MT_SLOT, 0, 4, 0);
      absSetup(fd, ABS_MT_TRACKING_ID, 0, 65535, 0);
      absSetup(fd, ABS_MT_POSITION_X, 0, kMaxX, 30);
      absSetup(fd, ABS_MT_POSITION_Y, 0, kMaxY, 30);
      absSetup(fd, ABS_MT_PRESSURE, 0, 255, 0);
      ioctl(fd, UI_SET_PROPBIT, INPUT_PROP_POINTER);
      ioctl(fd, UI_SET_PROPBIT, INPUT_PROP_BUTTONPAD);
    });
  }
  ~UinputDevice() { destroy(); }
  void destroy() {
    if (fd_ < 0) return;
    ioctl(fd_, UI_DEV_DESTROY);
    close(fd_);
    fd_ = -1;
  }
  void emit(int type, int code, int value) {
    input_event event{};
    event.type = static_cast<__u16>(type);
    event.code = static_cast<__u16>(code);
    event.value = value;
    if (::write(fd_, &event, sizeof event) != sizeof event) std::perror("uinput write");
  }
  // One frame: these fingers down (in slots by id), `lifted` ids released, the finger count.
  void frame(const std::vector<Finger>& down, const std::vector<int>& lifted = {}) {
    for (int id : lifted) {
      emit(EV_ABS, ABS_MT_SLOT, id);
      emit(EV_ABS, ABS_MT_TRACKING_ID, -1);
    }
    for (const Finger& finger : down) {
      emit(EV_ABS, ABS_MT_SLOT, finger.id);
      emit(EV_ABS, ABS_MT_TRACKING_ID, 100 + finger.id + 10 * generation_);
      emit(EV_ABS, ABS_MT_POSITION_X, static_cast<int>(std::lround(finger.x * kMaxX)));
      emit(EV_ABS, ABS_MT_POSITION_Y, static_cast<int>(std::lround((1 - finger.y) * kMaxY)));
      emit(EV_ABS, ABS_MT_PRESSURE, finger.pressure);
    }
    static const int tools[] = {BTN_TOOL_FINGER, BTN_TOOL_DOUBLETAP, BTN_TOOL_TRIPLETAP,
                                BTN_TOOL_QUADTAP, BTN_TOOL_QUINTTAP};
    for (int i = 0; i < 5; ++i) emit(EV_KEY, tools[i], static_cast<int>(down.size()) == i + 1);
    emit(EV_KEY, BTN_TOUCH, !down.empty());
    emit(EV_SYN, SYN_REPORT, 0);
    if (down.empty()) ++generation_;
  }

 private:
  int fd_;
  int generation_ = 0;
};

// --- What the trackers see -----------------------------------------------------------------

// One touch event, as the comparison needs it.
struct Seen {
  std::int64_t phaseHex;
  std::int64_t touchCount;
  bool gestureEnded;
  std::vector<std::pair<float, float>> positions;  // sorted
};

Seen summarize(const TouchEvent& event) {
  Seen seen{event.phaseHex, event.touchCount, event.gestureEnded, {}};
  for (const Touch& touch : event.touches) seen.positions.emplace_back(touch.pos.x, touch.pos.y);
  std::sort(seen.positions.begin(), seen.positions.end());
  return seen;
}

bool same(const std::vector<Seen>& a, const std::vector<Seen>& b, float tolerance) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].phaseHex != b[i].phaseHex || a[i].touchCount != b[i].touchCount ||
        a[i].gestureEnded != b[i].gestureEnded || a[i].positions.size() != b[i].positions.size()) {
      return false;
    }
    for (std::size_t j = 0; j < a[i].positions.size(); ++j) {
      if (std::fabs(a[i].positions[j].first - b[i].positions[j].first) > tolerance ||
          std::fabs(a[i].positions[j].second - b[i].positions[j].second) > tolerance) {
        return false;
      }
    }
  }
  return true;
}

std::string describe(const std::vector<Seen>& events) {
  std::string text;
  char buffer[64];
  for (const Seen& seen : events) {
    std::snprintf(buffer, sizeof buffer, "%s0x%03llx%s", text.empty() ? "" : " ",
                  static_cast<unsigned long long>(seen.phaseHex), seen.gestureEnded ? "!" : "");
    text += buffer;
  }
  return text;
}

// The touch events of one device's tracker, collected on the frame thread.
class Collector {
 public:
  Collector(DevicesModel& model, platform::MultitouchFramework& framework, platform::SystemLog& log,
            const SettingsCatalogue& settings)
      : tracker_(model, framework, log, settings) {}

  static void callback(platform::MTDeviceRef device, const platform::MTTouch* contacts,
                       std::int32_t count, double timestamp, std::int32_t, void* context) {
    static_cast<Collector*>(context)->frame(device, contacts, count, timestamp);
  }
  void frame(platform::MTDeviceRef device, const platform::MTTouch* contacts, std::int32_t count,
             double timestamp) {
    std::lock_guard lock(mutex_);
    ++frames_;
    if (const std::optional<TouchEvent> event =
            tracker_.processFrame(device, contacts, count, timestamp)) {
      seen_.push_back(summarize(*event));
    }
    changed_.notify_all();
  }
  // Waits (10 s at most, emulation is slow) until an event ended the gesture; takes the events.
  std::vector<Seen> takeGesture() {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, 10s, [this] { return !seen_.empty() && seen_.back().gestureEnded; });
    std::vector<Seen> taken;
    taken.swap(seen_);
    return taken;
  }
  int frames() {
    std::lock_guard lock(mutex_);
    return frames_;
  }

 private:
  MTTouchTracker tracker_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Seen> seen_;
  int frames_ = 0;
};

// The touch events the simulated machine's framework and tracker give for the same contacts:
// the fingers land, rest for `rests` frames and lift.
std::vector<Seen> simulatedGesture(sim::SimMachine& machine, DevicesModel& model,
                                   std::uint64_t deviceId, const std::vector<Finger>& fingers,
                                   int rests) {
  sim::SimMultitouchFramework& framework = machine.simMultitouch();
  framework.addDevice(sim::SimMTDeviceInfo{.id = deviceId, .width = 100, .height = 66});
  Collector collector(model, framework, machine.systemLog(), SettingsCatalogue::shared());
  platform::MTDeviceRef handle = framework.MTDeviceCreateFromDeviceID(deviceId);
  framework.MTRegisterContactFrameCallbackWithRefcon(handle, &Collector::callback, &collector);
  framework.MTDeviceStart(handle, platform::kMTRunModeDefault);
  const auto contacts = [&](std::uint32_t stage) {
    std::vector<sim::SimContact> list;
    for (const Finger& finger : fingers) {
      list.push_back(sim::SimContact{
          .pathIndex = finger.id, .stage = stage, .x = finger.x, .y = finger.y, .zTotal = 1});
    }
    return list;
  };
  framework.deliverFrame(deviceId, contacts(3));
  for (int i = 0; i < rests; ++i) framework.deliverFrame(deviceId, contacts(4));
  framework.deliverFrame(deviceId, contacts(7));
  framework.removeDevice(deviceId);
  return collector.takeGesture();
}

std::vector<Finger> fingers(int count, int pressure = 60) {
  std::vector<Finger> list;
  for (int i = 0; i < count; ++i) {
    list.push_back(Finger{i, 0.3f + 0.1f * static_cast<float>(i), 0.5f, pressure});
  }
  return list;
}

// Waits for a condition that other threads make true.
bool eventually(const std::function<bool()>& condition) {
  for (int i = 0; i < 1000; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return condition();
}

const DiscoveredDevice* findByName(const std::vector<DiscoveredDevice>& devices,
                                   const std::string& name) {
  for (const DiscoveredDevice& device : devices) {
    if (device.info.name.find(name) != std::string::npos) return &device;
  }
  return nullptr;
}

// --- The HID system's reports ----------------------------------------------------------------

struct HidReport {
  bool arrival;
  std::int64_t vendor = 0;
  std::int64_t product = 0;
  std::int64_t location = 0;
  std::string name;
  std::optional<bool> force;
};

struct HidLog {
  platform::HIDSystem* hid;
  platform::DeviceRegistry* registry;
  std::mutex mutex;
  std::vector<HidReport> reports;

  static void arrived(void* context, platform::HIDDeviceRef device) {
    static_cast<HidLog*>(context)->add(true, device);
  }
  static void removed(void* context, platform::HIDDeviceRef device) {
    static_cast<HidLog*>(context)->add(false, device);
  }
  void add(bool arrival, platform::HIDDeviceRef device) {
    HidReport report;
    report.arrival = arrival;
    const auto integer = [&](std::string_view key) -> std::int64_t {
      const auto value = hid->IOHIDDeviceGetProperty(device, key);
      return value && std::holds_alternative<std::int64_t>(*value) ? std::get<std::int64_t>(*value)
                                                                   : -1;
    };
    report.vendor = integer("VendorID");
    report.product = integer("ProductID");
    report.location = integer("LocationID");
    if (const auto name = hid->IOHIDDeviceGetProperty(device, "Product")) {
      report.name = std::get<std::string>(*name);
    }
    if (const auto service = hid->IOHIDDeviceGetService(device)) {
      if (const auto force = registry->IORegistryEntrySearchCFProperty(*service, "IOService",
                                                                       "ForceSupported", true)) {
        report.force = std::get<bool>(*force);
      }
    }
    std::lock_guard lock(mutex);
    reports.push_back(report);
  }
  std::optional<HidReport> find(bool arrival, const std::string& name, std::int64_t location = 0) {
    std::lock_guard lock(mutex);
    for (const HidReport& report : reports) {
      if (report.arrival == arrival && report.name.find(name) != std::string::npos &&
          (location == 0 || report.location == location)) {
        return report;
      }
    }
    return std::nullopt;
  }
};

}  // namespace

int main() {
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  sim::SimMachine machine;
  platform::installPlatform(&machine);
  const SettingsCatalogue& settings = SettingsCatalogue::shared();

  // The devices: two touch devices, and two that discovery must leave alone.
  MagicTrackpad trackpad("aa:bb:cc:dd:ee:01");
  check(trackpad.ok(), "uhid trackpad created");
  std::unique_ptr<UinputDevice> clickpad(UinputDevice::clickpad("i2c-GENERIC0001:00"));
  std::string virtualPhys = std::string(kVirtualDevicePhysPrefix) + "clone0";
  std::unique_ptr<UinputDevice> ownClone(UinputDevice::clickpad(virtualPhys.c_str()));
  UinputDevice mouse("Plain Mouse", nullptr, BUS_USB, [](int fd) {
    ioctl(fd, UI_SET_EVBIT, EV_KEY);
    ioctl(fd, UI_SET_EVBIT, EV_REL);
    ioctl(fd, UI_SET_KEYBIT, BTN_LEFT);
    ioctl(fd, UI_SET_RELBIT, REL_X);
    ioctl(fd, UI_SET_RELBIT, REL_Y);
  });

  UdevDiscovery discovery;
  std::vector<DiscoveredDevice> found;
  check(eventually([&] {
          found = discovery.enumerate();
          return findByName(found, "Magic Trackpad") != nullptr &&
                 findByName(found, "Generic Clickpad") != nullptr;
        }),
        "enumeration finds the trackpad bound by hid-magicmouse and the clickpad");
  check(found.size() == 2, "the project's own clone and the plain mouse are left out (found " +
                               std::to_string(found.size()) + ")");
  const DiscoveredDevice* mt2 = findByName(found, "Magic Trackpad");
  const DiscoveredDevice* pad = findByName(found, "Generic Clickpad");
  if (mt2 == nullptr || pad == nullptr) return 1;
  std::printf("INFO: trackpad '%s' %s location 0x%08x; clickpad %s location 0x%08x\n",
              mt2->info.name.c_str(), mt2->devnode.c_str(), mt2->traits.locationId,
              pad->devnode.c_str(), pad->traits.locationId);
  check(mt2->info.vendor == 0x004C && mt2->info.product == 0x0265 &&
            mt2->traits.kind == TouchDeviceKind::touchpad && !mt2->traits.builtIn &&
            mt2->traits.forceSupported,
        "trackpad: Apple ids 0x004C/0x0265, external touchpad, force sensing (known model)");
  check(pad->traits.kind == TouchDeviceKind::touchpad && pad->traits.builtIn &&
            !pad->traits.forceSupported && pad->info.vendor == 0x04F3,
        "clickpad: built-in (I2C) touchpad without force sensing");
  check(mt2->traits.locationId != pad->traits.locationId && mt2->traits.locationId != 0,
        "location ids are distinct and not 0");

  // The HID system: present devices on scheduling, then arrivals and removals.
  LinuxDeviceRegistry registry;
  LinuxHIDSystem hid(discovery, registry);
  HidLog log{&hid, &registry, {}, {}};
  std::unique_ptr<platform::HIDManager> manager = hid.IOHIDManagerCreate();
  std::mutex scheduledMutex;
  std::condition_variable scheduledChanged;
  bool scheduled = false;
  hid.runOnRunLoopWorker([&] {
    manager->IOHIDManagerSetDeviceMatching({{"DeviceUsagePage", 1}, {"DeviceUsage", 2}});
    manager->IOHIDManagerRegisterDeviceMatchingCallback(&HidLog::arrived, &log);
    manager->IOHIDManagerRegisterDeviceRemovalCallback(&HidLog::removed, &log);
    manager->IOHIDManagerOpen();
    manager->IOHIDManagerScheduleWithCurrentRunLoop();
    std::lock_guard lock(scheduledMutex);
    scheduled = true;
    scheduledChanged.notify_all();
  });
  {
    std::unique_lock lock(scheduledMutex);
    scheduledChanged.wait(lock, [&] { return scheduled; });
  }
  const std::optional<HidReport> mt2Report = log.find(true, "Magic Trackpad");
  check(mt2Report && mt2Report->vendor == 0x004C && mt2Report->product == 0x0265 &&
            mt2Report->location == mt2->traits.locationId && mt2Report->force == true,
        "HID arrival of the trackpad: VendorID, ProductID, LocationID, ForceSupported true");
  const std::optional<HidReport> padReport = log.find(true, "Generic Clickpad");
  check(padReport && padReport->force == false && padReport->location == pad->traits.locationId,
        "HID arrival of the clickpad: ForceSupported false");
  {
    // An identical clickpad on another port arrives, with a location of its own, and leaves.
    std::unique_ptr<UinputDevice> twin(UinputDevice::clickpad("i2c-GENERIC0002:00"));
    std::optional<HidReport> arrived;
    check(eventually([&] {
            std::lock_guard lock(log.mutex);
            for (const HidReport& report : log.reports) {
              if (report.arrival && report.name == "Generic Clickpad" &&
                  report.location != pad->traits.locationId) {
                arrived = report;
              }
            }
            return arrived.has_value();
          }),
          "the monitor reports an identical clickpad's arrival with another location id");
    twin->destroy();
    check(arrived && eventually([&] {
            return log.find(false, "Generic Clickpad", arrived->location).has_value();
          }),
          "the monitor reports its removal");
  }
  const std::size_t reportCount = [&] {
    std::lock_guard lock(log.mutex);
    return log.reports.size();
  }();
  check(!log.find(true, "Plain Mouse") && reportCount == 4,
        "no HID report for the plain mouse or the project's clone");

  // Contact frames: the framework on the evdev reader, one tracker per device.
  EvdevReader reader;
  LinuxMultitouchFramework framework(reader, discovery);
  DevicesModel model(std::nullopt);
  model.addHidDevice(mt2->traits.locationId, DeviceType::magicTrackpad2);
  model.addHidDevice(pad->traits.locationId, DeviceType::internalTrackpad);
  const std::vector<platform::MTDeviceRef> list = framework.MTDeviceCreateList();
  check(list.size() == 2, "the framework lists two devices");
  Collector trackpadFrames(model, framework, machine.systemLog(), settings);
  Collector clickpadFrames(model, framework, machine.systemLog(), settings);
  const std::uint64_t mt2Id = multitouchIdFor(mt2->traits);
  const std::uint64_t padId = multitouchIdFor(pad->traits);
  platform::MTDeviceRef mt2Handle = framework.MTDeviceCreateFromDeviceID(mt2Id);
  platform::MTDeviceRef padHandle = framework.MTDeviceCreateFromDeviceID(padId);
  check(mt2Handle != nullptr && padHandle != nullptr &&
            framework.MTDeviceCreateFromDeviceID(0x0400000000000000 | pad->traits.locationId) ==
                padHandle,
        "handles by device id; the location alone finds the same device");
  std::int32_t familyId = 0, width = 0, height = 0;
  framework.MTDeviceGetFamilyID(mt2Handle, familyId);
  framework.MTDeviceGetSensorSurfaceDimensions(mt2Handle, width, height);
  check(familyId != platform::kMTFamilyMultiTouchMouse && width == 162 && height == 115 &&
            framework.MTDeviceSupportsForce(mt2Handle) && !framework.MTDeviceIsBuiltIn(mt2Handle),
        "trackpad surface " + std::to_string(width) + " x " + std::to_string(height) + " mm");
  framework.MTRegisterContactFrameCallbackWithRefcon(mt2Handle, &Collector::callback,
                                                     &trackpadFrames);
  framework.MTRegisterContactFrameCallbackWithRefcon(padHandle, &Collector::callback,
                                                     &clickpadFrames);
  check(framework.MTDeviceStart(mt2Handle, platform::kMTRunModeDefault) == 0 &&
            framework.MTDeviceStart(padHandle, platform::kMTRunModeDefault) == 0,
        "both devices start");

  constexpr int kRests = 3;
  for (int count : {1, 3, 4}) {
    const std::vector<Finger> hand = fingers(count);
    const std::vector<Seen> expected = simulatedGesture(machine, model, mt2Id, hand, kRests);

    trackpad.report(hand);
    for (int i = 0; i < kRests; ++i) {
      // A resting hand still changes a little (pressure), or the kernel would send nothing.
      std::vector<Finger> resting = hand;
      for (Finger& finger : resting) finger.pressure += 1 + i % 2;
      trackpad.report(resting);
    }
    trackpad.report({}, hand);
    const std::vector<Seen> real = trackpadFrames.takeGesture();
    check(same(real, expected, 0.002f), std::to_string(count) +
                                            " finger(s) on the trackpad: " + describe(real) +
                                            " as simulated: " + describe(expected));

    const std::vector<Seen> expectedPad = simulatedGesture(machine, model, padId, hand, kRests);
    clickpad->frame(hand);
    for (int i = 0; i < kRests; ++i) {
      std::vector<Finger> resting = hand;
      for (Finger& finger : resting) finger.pressure += 1 + i % 2;
      clickpad->frame(resting);
    }
    std::vector<int> ids;
    for (const Finger& finger : hand) ids.push_back(finger.id);
    clickpad->frame({}, ids);
    const std::vector<Seen> realPad = clickpadFrames.takeGesture();
    check(same(realPad, expectedPad, 0.002f),
          std::to_string(count) + " finger(s) on the clickpad: " + describe(realPad) +
              " as simulated: " + describe(expectedPad));
  }

  // Events lost while the reader is held up: the kernel's slot state brings it back.
  {
    clickpad->frame(fingers(2));
    clickpadFrames.frames();
    std::mutex holdMutex;
    std::condition_variable holdChanged;
    bool holding = false;
    bool release = false;
    std::thread holder([&] {
      reader.runOnReaderThread([&] {
        std::unique_lock lock(holdMutex);
        holding = true;
        holdChanged.notify_all();
        holdChanged.wait(lock, [&] { return release; });
      });
    });
    {
      std::unique_lock lock(holdMutex);
      holdChanged.wait(lock, [&] { return holding; });
    }
    // Finger 0 lifts, finger 2 lands, finger 1 slides: far more than the client buffer holds.
    for (int i = 0; i < 300; ++i) {
      std::vector<Finger> hand = {Finger{1, 0.4f + 0.001f * static_cast<float>(i), 0.5f}};
      if (i < 100) hand.push_back(Finger{0, 0.3f, 0.5f, 60 + i % 2});
      if (i >= 200) hand.push_back(Finger{2, 0.7f, 0.5f, 60 + i % 2});
      clickpad->emit(EV_ABS, ABS_MT_SLOT, 0);
      if (i == 100) clickpad->emit(EV_ABS, ABS_MT_TRACKING_ID, -1);
      clickpad->frame(hand);
    }
    {
      std::lock_guard lock(holdMutex);
      release = true;
      holdChanged.notify_all();
    }
    holder.join();
    clickpad->frame({}, {1, 2});
    const std::vector<Seen> real = clickpadFrames.takeGesture();
    // Two fingers land; after the loss the lifted one ends and the new one begins (in one
    // frame or in two), never more than three touches; the remaining two lift together.
    bool ended = false;
    bool recovered = false;
    bool tooMany = false;
    for (const Seen& seen : real) {
      ended = ended || (seen.phaseHex & 0xF00) == 0x100;
      recovered = recovered || (ended && (seen.phaseHex & 0xF) == 0x1);
      tooMany = tooMany || seen.touchCount > 3;
    }
    check(!real.empty() && real.front().phaseHex == 0x002 && recovered && !tooMany &&
              real.back().phaseHex == 0x200 && real.back().gestureEnded,
          "SYN_DROPPED mid-gesture: " + describe(real));
  }

  // Unplugged with fingers down: the trackers see the contacts end.
  trackpad.report(fingers(3));
  trackpad.report(fingers(3, 61));
  trackpad.destroy();
  const std::vector<Seen> unplugged = trackpadFrames.takeGesture();
  check(!unplugged.empty() && unplugged.back().phaseHex == 0x300 && unplugged.back().gestureEnded,
        "trackpad unplugged mid-gesture: " + describe(unplugged));
  clickpad->frame(fingers(4));
  clickpad->frame(fingers(4, 61));
  clickpad->destroy();
  const std::vector<Seen> unpluggedPad = clickpadFrames.takeGesture();
  check(!unpluggedPad.empty() && unpluggedPad.back().phaseHex == 0x400 &&
            unpluggedPad.back().gestureEnded,
        "clickpad unplugged mid-gesture: " + describe(unpluggedPad));
  check(eventually([&] { return reader.devices().empty(); }) &&
            framework.MTDeviceStart(mt2Handle, platform::kMTRunModeDefault) != 0,
        "the reader closed both; a gone device does not start");

  // The same trackpad comes back: the same location id, a new handle.
  MagicTrackpad again("aa:bb:cc:dd:ee:01");
  std::vector<DiscoveredDevice> back;
  check(eventually([&] {
          back = discovery.enumerate();
          return findByName(back, "Magic Trackpad") != nullptr;
        }) &&
            findByName(back, "Magic Trackpad")->traits.locationId == mt2->traits.locationId,
        "the reconnected trackpad has the same location id");
  platform::MTDeviceRef newHandle = framework.MTDeviceCreateFromDeviceID(mt2Id);
  check(newHandle != nullptr && newHandle != mt2Handle, "and a new handle");
  again.destroy();

  std::printf("%d failed\n", failures);
  manager.reset();
  platform::installPlatform(nullptr);
  return failures == 0 ? 0 : 1;
}
