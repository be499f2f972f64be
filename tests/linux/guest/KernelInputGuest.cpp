// Runs inside a real kernel under qemu (scripts/qemu-guest-test.sh, as root, no udev daemon):
// a Bluetooth Magic Trackpad 2 emulated over uhid that the kernel's hid-magicmouse driver binds
// and a generic clickpad made with uinput, found by the discovery, read by the evdev reader,
// assembled into contact frames and tracked by the engine's multitouch tracker; the same contacts
// through the simulated machine's framework must give the same touch events. Prints one line per
// check; exits 0 when every check passed.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "Platform/linux/input/EvdevReader.h"
#include "Platform/linux/input/LinuxDeviceRegistry.h"
#include "Platform/linux/input/LinuxHIDSystem.h"
#include "Platform/linux/input/LinuxMultitouchFramework.h"
#include "Platform/linux/input/TouchDeviceTraits.h"
#include "Platform/linux/input/UdevDiscovery.h"
#include "Platform/linux/input/VirtualDeviceMarker.h"
#include "Platform/linux/system/ThreadDispatch.h"
#include "Platform/sim/SimMachine.h"
#include "Tavrin/devices/TrackpadRemovalWatch.h"
#include "Tavrin/settings/SettingsCatalogue.h"
#include "Tavrin/touch/DevicesModel.h"
#include "Tavrin/touch/MTTouchTracker.h"
#include "tests/linux/guest/GuestDevice.h"

namespace {

using namespace tavrin;
using namespace tavrin::linux_os;
using namespace std::chrono_literals;

// Changed by check() alone, which main's own thread calls, so it has no lock.
int failures = 0;

void check(bool ok, const std::string& what) {
  std::printf("%s: %s\n", ok ? "PASS" : "FAIL", what.c_str());
  if (!ok) ++failures;
}

// --- The devices ---------------------------------------------------------------------------

using guest::GuestDevice;

// One finger as the test places it: normalized position (y up) and whether it is down.
struct Finger {
  // The contact's id in a trackpad report, its slot on the clickpad and its path index in the
  // simulation, so one list of fingers can drive all three.
  int id;
  float x;
  float y;
  // Altered from frame to frame while a finger rests, because the kernel passes on no value that
  // stays the same.
  int pressure = 60;
};

// The Magic Trackpad 2 driver's axes: X -3678..3934, Y -2478..2587 (y grows towards the user).
int trackpadX(float x) {
  // Spans the whole axis: 0 gives -3678, 0.5 gives 128 and 1 gives 3934.
  return static_cast<int>(std::lround(-3678 + x * 7612));
}
int trackpadY(float y) {
  // Turns y over, since the driver's axis grows towards the user: y = 1 gives -2478, y = 0 gives
  // 2587 and y = 0.5 gives 55 after rounding.
  return static_cast<int>(std::lround(-2478 + (1 - y) * 5065));
}

// One trackpad report with these fingers down and `lifted` ones reported up.
void report(GuestDevice& trackpad, const std::vector<Finger>& down,
            const std::vector<Finger>& lifted = {}) {
  std::vector<GuestDevice::HidTouch> touches;
  for (const Finger& finger : down) {
    touches.push_back({finger.id, trackpadX(finger.x), trackpadY(finger.y), finger.pressure});
  }
  // A lifted finger is still listed, at its last position, with false in the field that the
  // fingers above leave at its default.
  for (const Finger& finger : lifted) {
    touches.push_back(
        {finger.id, trackpadX(finger.x), trackpadY(finger.y), finger.pressure, false});
  }
  trackpad.trackpadReport(touches, false);
}

// A generic clickpad: I2C, five slots, 100 × 66 mm.
constexpr int kPadMaxX = 3000;
// At 30 units per millimetre, 3000 units make 100 mm and 2000 make about 66.7 mm.
constexpr int kPadMaxY = 2000;
std::unique_ptr<GuestDevice> genericClickpad(const std::string& phys) {
  // The clickpads made here differ in phys alone. That is how the test gets identical pads on
  // different ports, and one marked as the project's own.
  return GuestDevice::clickpad({.name = "Generic Clickpad",
                                .phys = phys,
                                .bus = BUS_I2C,
                                .vendor = 0x04F3,
                                .product = 0x3001,
                                .maxX = kPadMaxX,
                                .maxY = kPadMaxY,
                                .unitsPerMm = 30});
}

// A hand on a clickpad: each finger in the slot of its id, with a new tracking id each time the
// hand lands.
class Hand {
 public:
  // Keeps a reference, so the pad must outlive the hand.
  explicit Hand(GuestDevice& pad) : pad_(pad) {}
  // One frame: these fingers down, `lifted` ids released, the finger count.
  void frame(const std::vector<Finger>& down, const std::vector<int>& lifted = {}) {
    std::vector<GuestDevice::Contact> contacts;
    // A tracking id of -1 ends the contact in that slot.
    for (int id : lifted) contacts.push_back({id, -1});
    for (const Finger& finger : down) {
      // Finger 2 gets tracking id 102 on the first landing and 112 after the hand has lifted once.
      // Finger ids must stay below 10, or two generations could share a tracking id.
      contacts.push_back({finger.id, 100 + finger.id + 10 * generation_,
                          static_cast<int>(std::lround(finger.x * kPadMaxX)),
                          static_cast<int>(std::lround((1 - finger.y) * kPadMaxY)),
                          finger.pressure});
    }
    pad_.touches(contacts, static_cast<int>(down.size()));
    // A new generation starts when no finger is left down. A finger that lifts while others stay
    // and then lands again keeps its former tracking id.
    if (down.empty()) ++generation_;
  }

 private:
  GuestDevice& pad_;
  int generation_ = 0;
};

// --- What the trackers see -----------------------------------------------------------------

// One touch event, as the comparison needs it.
struct Seen {
  // Read by its hex digits in main: the lowest counts fingers that land and the third those that
  // lift, so 0x002 is two landing and 0x300 three lifting.
  std::int64_t phaseHex;
  std::int64_t touchCount;
  bool gestureEnded;
  std::vector<std::pair<float, float>> positions;  // sorted
};

Seen summarize(const TouchEvent& event) {
  Seen seen{event.phaseHex, event.touchCount, event.gestureEnded, {}};
  for (const Touch& touch : event.touches) seen.positions.emplace_back(touch.pos.x, touch.pos.y);
  // Sorting by x, then y, makes the comparison independent of the order in which a tracker lists
  // its touches.
  std::sort(seen.positions.begin(), seen.positions.end());
  return seen;
}

// Phases, counts and gesture ends must match exactly, event by event; positions alone have a
// tolerance. Timestamps are not compared, since emulation sets its own pace.
bool same(const std::vector<Seen>& a, const std::vector<Seen>& b, float tolerance) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].phaseHex != b[i].phaseHex || a[i].touchCount != b[i].touchCount ||
        a[i].gestureEnded != b[i].gestureEnded || a[i].positions.size() != b[i].positions.size()) {
      return false;
    }
    for (std::size_t j = 0; j < a[i].positions.size(); ++j) {
      // The tolerance takes up the rounding to device units. On the clickpad's y axis that is at
      // most 0.5 / 2000 = 0.00025, well within the 0.002 that main allows.
      if (std::fabs(a[i].positions[j].first - b[i].positions[j].first) > tolerance ||
          std::fabs(a[i].positions[j].second - b[i].positions[j].second) > tolerance) {
        return false;
      }
    }
  }
  return true;
}

// Three fingers landing and then lifting print as "0x003 0x300!", where the mark shows the end of
// the gesture.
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

  // The framework's callback is a plain function, so the collector travels as the context pointer.
  // It must stay alive for as long as its device may still deliver frames.
  static void callback(platform::MTDeviceRef device, const platform::MTTouch* contacts,
                       std::int32_t count, double timestamp, std::int32_t, void* context) {
    static_cast<Collector*>(context)->frame(device, contacts, count, timestamp);
  }
  void frame(platform::MTDeviceRef device, const platform::MTTouch* contacts, std::int32_t count,
             double timestamp) {
    // Held through the tracker's work as well, so a frame is either wholly in seen_ and frames_ or
    // not there at all when the test thread looks.
    std::lock_guard lock(mutex_);
    ++frames_;
    // The tracker may give no event for a frame, so frames_ can run ahead of seen_.
    if (const std::optional<TouchEvent> event =
            tracker_.processFrame(device, contacts, count, timestamp)) {
      seen_.push_back(summarize(*event));
    }
    changed_.notify_all();
  }
  // Waits (10 s at most, emulation is slow) until an event ended the gesture; takes the events.
  std::vector<Seen> takeGesture() {
    std::unique_lock lock(mutex_);
    // The condition looks at the last event, so the test takes each gesture before it starts the
    // next. After a timeout the events so far are returned, and the failing check can print them.
    changed_.wait_for(lock, 10s, [this] { return !seen_.empty() && seen_.back().gestureEnded; });
    std::vector<Seen> taken;
    // The swap leaves seen_ empty, so the next gesture starts with nothing from this one.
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

// Counts the reader's frames of every device, whoever else gets them.
class FrameCounter : public EvdevFrameObserver {
 public:
  void onFrame(EvdevDevice&, std::span<const platform::MTTouch>, double, std::int32_t) override {
    std::lock_guard lock(mutex_);
    ++frames_;
    changed_.notify_all();
  }
  // Waits (10 s at most) until this many frames came.
  bool waitFor(int count) {
    std::unique_lock lock(mutex_);
    // Gives the predicate's own answer, so it is false when the time ran out with too few frames.
    return changed_.wait_for(lock, 10s, [&] { return frames_ >= count; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int frames_ = 0;
};

// The touch events the simulated machine's framework and tracker give for the same contacts:
// the fingers land, rest for `rests` frames and lift.
std::vector<Seen> simulatedGesture(sim::SimMachine& machine, DevicesModel& model,
                                   std::uint64_t deviceId, const std::vector<Finger>& fingers,
                                   int rests) {
  sim::SimMultitouchFramework& framework = machine.simMultitouch();
  framework.addDevice(sim::SimMTDeviceInfo{.id = deviceId, .width = 100, .height = 66});
  // A new collector brings a new tracker, so no state is carried over from one simulated gesture
  // to the next.
  Collector collector(model, framework, machine.systemLog(), SettingsCatalogue::shared());
  platform::MTDeviceRef handle = framework.MTDeviceCreateFromDeviceID(deviceId);
  framework.MTRegisterContactFrameCallbackWithRefcon(handle, &Collector::callback, &collector);
  framework.MTDeviceStart(handle, platform::kMTRunModeDefault);
  // The same fingers in the same places for each stage; the stage alone changes between the frames
  // below.
  const auto contacts = [&](std::uint32_t stage) {
    std::vector<sim::SimContact> list;
    for (const Finger& finger : fingers) {
      list.push_back(sim::SimContact{
          .pathIndex = finger.id, .stage = stage, .x = finger.x, .y = finger.y, .zTotal = 1});
    }
    return list;
  };
  // With rests = 3 this makes five frames: one landing, three resting, one lifting. The tests send
  // the real devices the same sequence, and the event lists are compared one to one.
  framework.deliverFrame(deviceId, contacts(3));
  for (int i = 0; i < rests; ++i) framework.deliverFrame(deviceId, contacts(4));
  framework.deliverFrame(deviceId, contacts(7));
  // Removed before the local collector goes out of scope; the next gesture then adds the same id
  // again.
  framework.removeDevice(deviceId);
  return collector.takeGesture();
}

std::vector<Finger> fingers(int count, int pressure = 60) {
  std::vector<Finger> list;
  for (int i = 0; i < count; ++i) {
    // Three fingers stand at x = 0.3, 0.4 and 0.5. The same count gives the same places each time,
    // so a later call can describe the same hand with another pressure or as lifted.
    list.push_back(Finger{i, 0.3f + 0.1f * static_cast<float>(i), 0.5f, pressure});
  }
  return list;
}

// Waits for a condition that other threads make true.
bool eventually(const std::function<bool()>& condition) {
  // A thousand tries 10 ms apart make about 10 s, plus the time the condition itself takes. It is
  // tried once more after the last sleep.
  for (int i = 0; i < 1000; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return condition();
}

const DiscoveredDevice* findByName(const std::vector<DiscoveredDevice>& devices,
                                   const std::string& name) {
  for (const DiscoveredDevice& device : devices) {
    // Part of the name is enough, and the first match wins. The pointer looks into the caller's
    // vector and lasts until that vector is changed.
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
  // Empty when the device has no service or the property was not found, which is not the same as
  // false.
  std::optional<bool> force;
};

// The callbacks fill the log on the HID system's thread while main reads it, so the mutex guards
// reports.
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
    // A missing property, or one of another type, gives -1, which fails the comparisons with the
    // expected ids.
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
    // Force support is not asked of the HID device itself but looked up in the registry, from the
    // device's service.
    if (const auto service = hid->IOHIDDeviceGetService(device)) {
      if (const auto force = registry->IORegistryEntrySearchCFProperty(*service, "IOService",
                                                                       "ForceSupported", true)) {
        report.force = std::get<bool>(*force);
      }
    }
    // Locked just for the append, so the mutex is not held during the property lookups above.
    std::lock_guard lock(mutex);
    reports.push_back(report);
  }
  std::optional<HidReport> find(bool arrival, const std::string& name, std::int64_t location = 0) {
    std::lock_guard lock(mutex);
    for (const HidReport& report : reports) {
      // Location 0 stands for any location, which works because the devices under test must have
      // ids other than 0. The oldest match is returned as a copy, valid after the lock is
      // released.
      if (report.arrival == arrival && report.name.find(name) != std::string::npos &&
          (location == 0 || report.location == location)) {
        return report;
      }
    }
    return std::nullopt;
  }
};

// Schedules the manager on a worker of the HID system, reporting into the log, and waits until it
// reported the devices present.
void scheduleManager(LinuxHIDSystem& hid, platform::HIDManager& manager, HidLog& log) {
  std::mutex scheduledMutex;
  std::condition_variable scheduledChanged;
  bool scheduled = false;
  // Scheduling binds the manager to the run loop of the calling thread, so the whole setup has to
  // run on the worker.
  hid.runOnRunLoopWorker([&] {
    // In the HID usage tables, page 1 with usage 2 is a mouse.
    manager.IOHIDManagerSetDeviceMatching({{"DeviceUsagePage", 1}, {"DeviceUsage", 2}});
    // The callbacks are registered before the manager is opened and scheduled, so the devices
    // already present are reported through them.
    manager.IOHIDManagerRegisterDeviceMatchingCallback(&HidLog::arrived, &log);
    manager.IOHIDManagerRegisterDeviceRemovalCallback(&HidLog::removed, &log);
    manager.IOHIDManagerOpen();
    manager.IOHIDManagerScheduleWithCurrentRunLoop();
    std::lock_guard lock(scheduledMutex);
    scheduled = true;
    // Notified with the lock still held: the waiting function cannot return and destroy these
    // local objects before the call is done.
    scheduledChanged.notify_all();
  });
  std::unique_lock lock(scheduledMutex);
  // There is no time limit, because the job refers to this function's locals and they must outlive
  // it.
  scheduledChanged.wait(lock, [&] { return scheduled; });
}

std::size_t reportsOf(HidLog& log, bool arrival) {
  std::lock_guard lock(log.mutex);
  // Counts from the start of the log, so the figures in the checks are running totals.
  return static_cast<std::size_t>(
      std::count_if(log.reports.begin(), log.reports.end(),
                    [arrival](const HidReport& report) { return report.arrival == arrival; }));
}

}  // namespace

int main() {
  // Unbuffered, so the lines printed so far are out even if the guest stops halfway.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  sim::SimMachine machine;
  // The simulated machine serves as the platform during the test. It also supplies the log and the
  // expected gestures, while the input under test comes from the Linux classes.
  platform::installPlatform(&machine);
  const SettingsCatalogue& settings = SettingsCatalogue::shared();

  // The devices: two touch devices, and two that discovery must leave alone.
  std::unique_ptr<GuestDevice> trackpad = GuestDevice::magicTrackpad2("aa:bb:cc:dd:ee:01");
  check(trackpad->present(), "uhid trackpad created");
  std::unique_ptr<GuestDevice> clickpad = genericClickpad("i2c-GENERIC0001:00");
  Hand padHand(*clickpad);
  // The same name and ids as the real clickpad; phys alone tells them apart.
  std::unique_ptr<GuestDevice> ownClone =
      genericClickpad(std::string(kVirtualDevicePhysPrefix) + "clone0");
  std::unique_ptr<GuestDevice> mouse = GuestDevice::plainMouse("Plain Mouse");

  UdevDiscovery discovery;
  std::vector<DiscoveredDevice> found;
  // The kernel binds its drivers in its own time, so the enumeration is repeated until both
  // devices are there.
  check(eventually([&] {
          found = discovery.enumerate();
          return findByName(found, "Magic Trackpad") != nullptr &&
                 findByName(found, "Generic Clickpad") != nullptr;
        }),
        "enumeration finds the trackpad bound by hid-magicmouse and the clickpad");
  check(found.size() == 2, "the project's own clone and the plain mouse are left out (found " +
                               std::to_string(found.size()) + ")");
  // Both pointers look into found. They are used until the end of the test, even after the devices
  // are unplugged, so found must not be filled again.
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
  scheduleManager(hid, *manager, log);
  // No waiting is needed: scheduleManager() returns after the devices present have been reported.
  const std::optional<HidReport> mt2Report = log.find(true, "Magic Trackpad");
  check(mt2Report && mt2Report->vendor == 0x004C && mt2Report->product == 0x0265 &&
            mt2Report->location == mt2->traits.locationId && mt2Report->force == true,
        "HID arrival of the trackpad: VendorID, ProductID, LocationID, ForceSupported true");
  const std::optional<HidReport> padReport = log.find(true, "Generic Clickpad");
  // An optional equals false only if it holds false, so a missing ForceSupported would fail this
  // check too.
  check(padReport && padReport->force == false && padReport->location == pad->traits.locationId,
        "HID arrival of the clickpad: ForceSupported false");
  {
    // The engine's removal watch, made before that clickpad comes: when it goes, the watch names
    // the id its gesture events carry.
    linux_os::ThreadDispatch dispatch;
    std::unique_ptr<platform::DispatchQueue> watchQueue =
        dispatch.makeSerialQueue("removal watch", platform::QueuePriority::userInteractive);
    // The watch's callback runs when main runs the main queue below, so this vector needs no lock.
    std::vector<std::uint64_t> gone;  // main thread
    auto watch = std::make_unique<TrackpadRemovalWatch>(
        hid, dispatch, *watchQueue, [&gone](std::uint64_t deviceId) { gone.push_back(deviceId); });

    // An identical clickpad on another port arrives, with a location of its own, and leaves.
    std::unique_ptr<GuestDevice> twin = genericClickpad("i2c-GENERIC0002:00");
    std::optional<HidReport> arrived;
    // The twin has the clickpad's name and ids, so its location is the one thing to know it by.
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
    std::optional<std::uint64_t> twinId;
    // The id is worked out while the twin is still plugged in, since an enumeration would no
    // longer list it afterwards.
    for (const DiscoveredDevice& device : discovery.enumerate()) {
      if (arrived && device.traits.locationId == arrived->location) {
        twinId = multitouchIdFor(device.traits);
      }
    }
    twin->unplug();
    check(arrived && eventually([&] {
            return log.find(false, "Generic Clickpad", arrived->location).has_value();
          }),
          "the monitor reports its removal");
    check(twinId && eventually([&] {
            // The watch reports through the main queue, which makes progress here only while main
            // runs it; merely sleeping would leave gone empty.
            dispatch.mainQueue().runFor(10ms);
            return std::find(gone.begin(), gone.end(), *twinId) != gone.end();
          }),
          "the removal watch made before the clickpad came names its gesture-event id when it "
          "goes");
    watch.reset();
  }
  // Four reports: the arrivals of the trackpad, the clickpad and the twin, and the twin's removal.
  const std::size_t reportCount = [&] {
    std::lock_guard lock(log.mutex);
    return log.reports.size();
  }();
  check(!log.find(true, "Plain Mouse") && reportCount == 4,
        "no HID report for the plain mouse or the project's clone");
  {
    // Devices taken from the process and given back without a word from udev (the input service
    // revokes them while the session is inactive): a recount reports them gone, then back.
    std::atomic<bool> given{true};
    // Stands in for opening a node: while given is false it fails as a refused open() would, with
    // -1 and errno set. The flag is atomic because the opener may run on another thread than main.
    UdevDiscovery gated([&given](const std::string& node) {
      if (given.load()) return openEventNodeDirectly(node);
      errno = EACCES;
      return -1;
    });
    LinuxHIDSystem gatedHid(gated, registry);
    HidLog gatedLog{&gatedHid, &registry, {}, {}};
    std::unique_ptr<platform::HIDManager> gatedManager = gatedHid.IOHIDManagerCreate();
    scheduleManager(gatedHid, *gatedManager, gatedLog);
    check(reportsOf(gatedLog, true) == 2, "the gated system reports the two touch devices");
    given = false;
    gatedHid.recount();
    // Totals run on through this block: 2 arrivals, then 2 removals, then 4 arrivals and at last 4
    // removals.
    check(eventually([&] { return reportsOf(gatedLog, false) == 2; }) &&
              gatedLog.find(false, "Magic Trackpad") && gatedLog.find(false, "Generic Clickpad"),
          "taken back: a recount reports both gone");
    given = true;
    gatedHid.recount();
    check(eventually([&] { return reportsOf(gatedLog, true) == 4; }),
          "given back: a recount reports both again");
    gatedHid.recount();  // finds what was reported: nothing to say
    given = false;
    gatedHid.recount();
    // The silent recount shows no end of its own. Since recounts run in order, the removals from
    // the one after it prove that it is done, and arrivals still at 4 prove that it reported
    // nothing.
    check(eventually([&] { return reportsOf(gatedLog, false) == 4; }) &&
              reportsOf(gatedLog, true) == 4,
          "a recount that finds what was reported reports nothing; recounts run in order");
  }

  // Contact frames: the framework on the evdev reader, one tracker per device.
  EvdevReader reader;
  LinuxMultitouchFramework framework(reader, discovery);
  DevicesModel model(std::nullopt);
  // The model knows devices by location id and must have both before the trackers get their first
  // frames.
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
  // Preset to 0, so the size check fails if a call leaves its output untouched.
  std::int32_t familyId = 0, width = 0, height = 0;
  framework.MTDeviceGetFamilyID(mt2Handle, familyId);
  framework.MTDeviceGetSensorSurfaceDimensions(mt2Handle, width, height);
  check(familyId != platform::kMTFamilyMultiTouchMouse && width == 162 && height == 115 &&
            framework.MTDeviceSupportsForce(mt2Handle) && !framework.MTDeviceIsBuiltIn(mt2Handle),
        "trackpad surface " + std::to_string(width) + " x " + std::to_string(height) + " mm");
  // Callbacks are registered before the devices start, so no frame can arrive without a receiver.
  framework.MTRegisterContactFrameCallbackWithRefcon(mt2Handle, &Collector::callback,
                                                     &trackpadFrames);
  framework.MTRegisterContactFrameCallbackWithRefcon(padHandle, &Collector::callback,
                                                     &clickpadFrames);
  check(framework.MTDeviceStart(mt2Handle, platform::kMTRunModeDefault) == 0 &&
            framework.MTDeviceStart(padHandle, platform::kMTRunModeDefault) == 0,
        "both devices start");

  // Shared by the simulated and the real gestures; with different numbers of resting frames the
  // event lists would not line up.
  constexpr int kRests = 3;
  for (int count : {1, 3, 4}) {
    const std::vector<Finger> hand = fingers(count);
    // Uses the real device's id and the same model, so both trackers look up the same kind of
    // device.
    const std::vector<Seen> expected = simulatedGesture(machine, model, mt2Id, hand, kRests);

    report(*trackpad, hand);
    for (int i = 0; i < kRests; ++i) {
      // A resting hand still changes a little (pressure), or the kernel would send nothing.
      std::vector<Finger> resting = hand;
      // Gives pressures 61, 62 and 61 after the landing at 60, so each frame differs from the one
      // before while the positions stay put.
      for (Finger& finger : resting) finger.pressure += 1 + i % 2;
      report(*trackpad, resting);
    }
    report(*trackpad, {}, hand);
    const std::vector<Seen> real = trackpadFrames.takeGesture();
    check(same(real, expected, 0.002f), std::to_string(count) +
                                            " finger(s) on the trackpad: " + describe(real) +
                                            " as simulated: " + describe(expected));

    const std::vector<Seen> expectedPad = simulatedGesture(machine, model, padId, hand, kRests);
    padHand.frame(hand);
    for (int i = 0; i < kRests; ++i) {
      std::vector<Finger> resting = hand;
      for (Finger& finger : resting) finger.pressure += 1 + i % 2;
      padHand.frame(resting);
    }
    // The clickpad is told of a lift by slot, where the trackpad's report above took whole
    // fingers.
    std::vector<int> ids;
    for (const Finger& finger : hand) ids.push_back(finger.id);
    padHand.frame({}, ids);
    const std::vector<Seen> realPad = clickpadFrames.takeGesture();
    check(same(realPad, expectedPad, 0.002f),
          std::to_string(count) + " finger(s) on the clickpad: " + describe(realPad) +
              " as simulated: " + describe(expectedPad));
  }

  // Events lost while the reader is held up: the kernel's slot state brings it back.
  {
    // Fingers 0 and 1 land while the reader still runs, so the tracker is in the middle of a
    // gesture when the events are lost.
    padHand.frame(fingers(2));
    clickpadFrames.frames();
    std::mutex holdMutex;
    std::condition_variable holdChanged;
    bool holding = false;
    bool release = false;
    // The job blocks inside the reader's thread, so it is handed over from a thread of its own and
    // main stays free to send events.
    std::thread holder([&] {
      reader.runOnReaderThread([&] {
        std::unique_lock lock(holdMutex);
        holding = true;
        holdChanged.notify_all();
        // Waiting gives up holdMutex, so main can see holding and later set release, while the
        // reader's thread stays stuck here.
        holdChanged.wait(lock, [&] { return release; });
      });
    });
    {
      std::unique_lock lock(holdMutex);
      // Without this wait the reader could still be reading some of the events that are meant to
      // overflow.
      holdChanged.wait(lock, [&] { return holding; });
    }
    // Finger 0 lifts, finger 2 lands, finger 1 slides: far more than the client buffer holds.
    for (int i = 0; i < 300; ++i) {
      // Finger 1 slides from 0.4 to 0.699 over the 300 frames. Finger 0 is there for the first
      // hundred and finger 2 for the last hundred, with pressures switching between 60 and 61.
      std::vector<Finger> hand = {Finger{1, 0.4f + 0.001f * static_cast<float>(i), 0.5f}};
      if (i < 100) hand.push_back(Finger{0, 0.3f, 0.5f, 60 + i % 2});
      if (i >= 200) hand.push_back(Finger{2, 0.7f, 0.5f, 60 + i % 2});
      // frame() is not told about the lift, so raw events do it: slot 0 is selected, and at i =
      // 100 its contact is ended ahead of that frame.
      clickpad->emit(EV_ABS, ABS_MT_SLOT, 0);
      if (i == 100) clickpad->emit(EV_ABS, ABS_MT_TRACKING_ID, -1);
      padHand.frame(hand);
    }
    {
      std::lock_guard lock(holdMutex);
      release = true;
      holdChanged.notify_all();
    }
    // Joined before the mutex and the flags that the job uses go out of scope.
    holder.join();
    // Finger 0 went during the loss, so only 1 and 2 are left to lift.
    padHand.frame({}, {1, 2});
    const std::vector<Seen> real = clickpadFrames.takeGesture();
    // Two fingers land; after the loss the lifted one ends and the new one begins (in one
    // frame or in two), never more than three touches; the remaining two lift together.
    bool ended = false;
    bool recovered = false;
    bool tooMany = false;
    for (const Seen& seen : real) {
      // The third digit must be 1 for one finger lifted, then the lowest must be 1 for one landed.
      // 0x101 satisfies both at once, while 0x100 needs a later 0x001. ended is updated first so
      // that the single-event case counts.
      ended = ended || (seen.phaseHex & 0xF00) == 0x100;
      recovered = recovered || (ended && (seen.phaseHex & 0xF) == 0x1);
      // One ending, one staying and one new touch make three at most, even if they share an event.
      tooMany = tooMany || seen.touchCount > 3;
    }
    check(!real.empty() && real.front().phaseHex == 0x002 && recovered && !tooMany &&
              real.back().phaseHex == 0x200 && real.back().gestureEnded,
          "SYN_DROPPED mid-gesture: " + describe(real));
  }

  // Unplugged with fingers down: the trackers see the contacts end.
  report(*trackpad, fingers(3));
  // The second report, with another pressure, takes the gesture past its landing frame before the
  // device goes.
  report(*trackpad, fingers(3, 61));
  trackpad->unplug();
  const std::vector<Seen> unplugged = trackpadFrames.takeGesture();
  // No lift was sent, so the 0x300 for three lifted fingers must come from the unplugging itself.
  check(!unplugged.empty() && unplugged.back().phaseHex == 0x300 && unplugged.back().gestureEnded,
        "trackpad unplugged mid-gesture: " + describe(unplugged));
  padHand.frame(fingers(4));
  padHand.frame(fingers(4, 61));
  clickpad->unplug();
  const std::vector<Seen> unpluggedPad = clickpadFrames.takeGesture();
  check(!unpluggedPad.empty() && unpluggedPad.back().phaseHex == 0x400 &&
            unpluggedPad.back().gestureEnded,
        "clickpad unplugged mid-gesture: " + describe(unpluggedPad));
  // The reader notices the loss on its own thread, hence the waiting; the old handle is tried once
  // the reader holds no device.
  check(eventually([&] { return reader.devices().empty(); }) &&
            framework.MTDeviceStart(mt2Handle, platform::kMTRunModeDefault) != 0,
        "the reader closed both; a gone device does not start");

  // The same trackpad comes back: the same location id, a new handle.
  std::unique_ptr<GuestDevice> again = GuestDevice::magicTrackpad2("aa:bb:cc:dd:ee:01");
  // A vector of its own, because mt2 and pad still point into found.
  std::vector<DiscoveredDevice> back;
  check(eventually([&] {
          back = discovery.enumerate();
          return findByName(back, "Magic Trackpad") != nullptr;
        }) &&
            findByName(back, "Magic Trackpad")->traits.locationId == mt2->traits.locationId,
        "the reconnected trackpad has the same location id");
  // The id from before still works because the location id has not changed.
  platform::MTDeviceRef newHandle = framework.MTDeviceCreateFromDeviceID(mt2Id);
  check(newHandle != nullptr && newHandle != mt2Handle, "and a new handle");

  // The program going: once the framework stops delivering, frames still reach the reader but no
  // callback.
  Collector againFrames(model, framework, machine.systemLog(), settings);
  framework.MTRegisterContactFrameCallbackWithRefcon(newHandle, &Collector::callback, &againFrames);
  framework.MTDeviceStart(newHandle, platform::kMTRunModeDefault);
  report(*again, fingers(2));
  report(*again, fingers(2, 61));
  report(*again, {}, fingers(2));
  const std::vector<Seen> delivered = againFrames.takeGesture();
  check(!delivered.empty() && delivered.back().gestureEnded,
        "the reconnected trackpad's frames reach its callback: " + describe(delivered));
  FrameCounter counter;
  // Added after the previous gesture has been taken, so the counter starts from the two reports
  // sent below.
  reader.addFrameObserver(&counter);
  const int framesBefore = againFrames.frames();
  framework.stopDelivering();
  report(*again, fingers(2));
  report(*again, {}, fingers(2));
  // Two frames at the counter prove that the reader has handled both reports. The unchanged
  // callback count is therefore not just a matter of looking too early.
  check(counter.waitFor(2) && againFrames.frames() == framesBefore,
        "after the framework stops delivering, frames reach the reader and no callback");
  // Taken off before the unplugging, which can make further frames, and before the counter goes
  // out of scope.
  reader.removeFrameObserver(&counter);
  again->unplug();

  std::printf("%d failed\n", failures);
  manager.reset();
  // The platform points at the local machine, so it is cleared before main returns and the machine
  // is destroyed.
  platform::installPlatform(nullptr);
  return failures == 0 ? 0 : 1;
}
