// Frames on the framework's thread while devices arrive and leave on the HID run-loop thread and
// the device queue registers and unregisters: real threads, for the thread sanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "Platform/linux/system/ThreadDispatch.h"
#include "Tavrin/devices/DeviceListener.h"
#include "tests/devices/DeviceTestSupport.h"

namespace tavrin {
namespace {

using platform::MTDeviceRef;
using platform::MTStatus;

// A multitouch framework whose frames the test delivers from a thread of its own.
class ThreadedFramework : public platform::MultitouchFramework {
 public:
  void add(std::uint64_t id, std::int32_t family) {
    std::lock_guard lock(mutex_);
    Device& device = devices_.emplace_back();
    device.id = id;
    device.family = family;
  }
  void remove(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    if (Device* device = findId(id)) device->present = false;
  }
  // Every callback registered for the device, outside the lock.
  void deliver(std::uint64_t id, const std::vector<platform::MTTouch>& contacts, double time) {
    // The callbacks are copied under the lock and called after it is released: the mutex is not
    // recursive, so a callback that asked this framework for a device's properties would otherwise
    // block for good.
    std::vector<std::pair<platform::MTContactFrameCallback, void*>> callbacks;
    MTDeviceRef handle = nullptr;
    {
      std::lock_guard lock(mutex_);
      Device* device = findId(id);
      // Frames for a device that is unknown or not yet started are dropped, so the frame thread
      // may begin before any mouse has been registered.
      if (device == nullptr || !device->started) return;
      callbacks = device->callbacks;
      handle = reinterpret_cast<MTDeviceRef>(device);
    }
    for (const auto& [callback, context] : callbacks) {
      callback(handle, contacts.data(), static_cast<std::int32_t>(contacts.size()), time, 0,
               context);
    }
  }

  // Empty, so that the listener learns of devices only through the HID arrivals the test posts.
  std::vector<MTDeviceRef> MTDeviceCreateList() override { return {}; }
  MTStatus MTDeviceGetDeviceID(MTDeviceRef handle, std::uint64_t& id) override {
    std::lock_guard lock(mutex_);
    id = reinterpret_cast<Device*>(handle)->id;
    return 0;
  }
  MTStatus MTDeviceGetFamilyID(MTDeviceRef handle, std::int32_t& family) override {
    std::lock_guard lock(mutex_);
    family = reinterpret_cast<Device*>(handle)->family;
    return 0;
  }
  bool MTDeviceIsBuiltIn(MTDeviceRef) override { return false; }
  bool MTDeviceSupportsForce(MTDeviceRef) override { return false; }
  // Gives the same handle each time for the same id, and null for an id that findId() does not
  // know.
  MTDeviceRef MTDeviceCreateFromDeviceID(std::uint64_t id) override {
    std::lock_guard lock(mutex_);
    return reinterpret_cast<MTDeviceRef>(findId(id));
  }
  void MTRegisterContactFrameCallbackWithRefcon(MTDeviceRef handle,
                                                platform::MTContactFrameCallback callback,
                                                void* context) override {
    std::lock_guard lock(mutex_);
    // Callbacks are only ever added: a device registered twice has two entries, and a frame then
    // calls both.
    reinterpret_cast<Device*>(handle)->callbacks.emplace_back(callback, context);
  }
  MTStatus MTDeviceStart(MTDeviceRef handle, std::int32_t) override {
    std::lock_guard lock(mutex_);
    reinterpret_cast<Device*>(handle)->started = true;
    return 0;
  }
  MTStatus MTDeviceGetSensorSurfaceDimensions(MTDeviceRef, std::int32_t& width,
                                              std::int32_t& height) override {
    // Constants, so no lock is needed here.
    width = 1000;
    height = 1000;
    return 0;
  }

 private:
  struct Device {
    std::uint64_t id = 0;
    std::int32_t family = 0;
    bool present = true;
    bool started = false;
    std::vector<std::pair<platform::MTContactFrameCallback, void*>> callbacks;
  };
  // The caller holds mutex_; the pointer stays usable after the lock is released because the
  // entries never move.
  Device* findId(std::uint64_t id) {
    for (Device& device : devices_) {
      if (device.present && device.id == id) return &device;
    }
    return nullptr;
  }
  std::mutex mutex_;
  // A deque, because handles are plain pointers to its elements: adding at the end leaves existing
  // elements where they are, which a vector would not.
  std::deque<Device> devices_;
};

// A HID system whose run-loop thread is a real thread, fed by the test.
class ThreadedHID : public platform::HIDSystem {
 public:
  struct Device {
    std::int64_t location;
  };
  class Manager : public platform::HIDManager {
   public:
    explicit Manager(ThreadedHID& hid) : hid_(hid) {}
    void IOHIDManagerSetDeviceMatching(const platform::HIDMatching&) override {}
    void IOHIDManagerRegisterDeviceMatchingCallback(platform::HIDDeviceCallback callback,
                                                    void* context) override {
      hid_.arrival_ = {callback, context};
    }
    void IOHIDManagerRegisterDeviceRemovalCallback(platform::HIDDeviceCallback callback,
                                                   void* context) override {
      hid_.removal_ = {callback, context};
    }
    platform::HIDReturn IOHIDManagerOpen() override { return 0; }
    void IOHIDManagerScheduleWithCurrentRunLoop() override {}

   private:
    ThreadedHID& hid_;
  };

  // The flag is set under the lock so that the loop cannot miss it between its test and its wait.
  // Joining waits for a callback in progress; events still queued are dropped. The thread is
  // joinable only if a worker was started.
  ~ThreadedHID() override {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

  std::unique_ptr<platform::HIDManager> IOHIDManagerCreate() override {
    return std::make_unique<Manager>(*this);
  }
  std::optional<platform::RegistryValue> IOHIDDeviceGetProperty(platform::HIDDeviceRef handle,
                                                                std::string_view key) override {
    const auto* device = reinterpret_cast<const Device*>(handle);
    // The location is the one property that differs between devices, and it is what the multitouch
    // id is derived from.
    if (key == "LocationID") return platform::RegistryValue(device->location);
    if (key == "VendorID") return platform::RegistryValue(std::int64_t{0x004C});
    if (key == "ProductID") return platform::RegistryValue(std::int64_t{0x0269});
    return std::nullopt;
  }
  std::optional<platform::RegistryEntryId> IOHIDDeviceGetService(platform::HIDDeviceRef) override {
    return std::nullopt;
  }
  void runOnRunLoopWorker(platform::Task task) override {
    // The task runs first and on the same thread, so whatever it sets up is in place before the
    // first event is taken; events posted earlier wait in the queue. Call this once per object:
    // assigning to a running std::thread ends the program.
    thread_ = std::thread([this, task] {
      task();
      runLoop();
    });
  }

  // Reported on the run-loop thread, in order.
  void post(std::int64_t location, bool arrival) {
    {
      std::lock_guard lock(mutex_);
      events_.push_back({location, arrival});
    }
    // Both the loop and waitUntilIdle() wait on this condition, so waking just one could wake the
    // wrong one.
    changed_.notify_all();
  }
  void waitUntilIdle() {
    std::unique_lock lock(mutex_);
    // An empty queue is not enough: an event leaves the queue before its callback runs, and busy_
    // covers that stretch.
    changed_.wait(lock, [this] { return events_.empty() && !busy_; });
  }

 private:
  struct Callback {
    platform::HIDDeviceCallback function = nullptr;
    void* context = nullptr;
  };
  void runLoop() {
    std::unique_lock lock(mutex_);
    while (true) {
      changed_.wait(lock, [this] { return stop_ || !events_.empty(); });
      // Tested before the queue, so a stop wins over events that are still waiting.
      if (stop_) return;
      const auto [location, arrival] = events_.front();
      events_.pop_front();
      busy_ = true;
      // The callback runs unlocked so that the test can go on posting while it works.
      lock.unlock();
      // Lives on this thread's stack, so the handle is valid only until the callback returns.
      Device device{location};
      const Callback callback = arrival ? arrival_ : removal_;
      callback.function(callback.context, reinterpret_cast<platform::HIDDeviceRef>(&device));
      lock.lock();
      busy_ = false;
      changed_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::pair<std::int64_t, bool>> events_;
  bool busy_ = false;
  bool stop_ = false;
  Callback arrival_;  // set before the thread starts
  Callback removal_;
  std::thread thread_;
};

class CountingLog : public platform::SystemLog {
 public:
  void write(platform::SystemLogLevel, std::string_view) override { ++entries; }
  // Atomic because entries may come from several threads at once.
  std::atomic<int> entries{0};
};

TEST(DeviceThreadsTest, FramesArrivalsRemovalsAndRegistrationsRunTogether) {
  test::DeviceEngine engine;
  engine.settings().mouseThreeClick.setEnabled(true);
  engine.settings().trackpadThreeClick.setEnabled(true);
  engine.machine.simWorkspace().bringToFront({"com.example.Modeler", "Modeler"});
  ClickRecognizer clicks;
  ForceRecognizer force;
  ApplicationToggle toggle;
  test::CountingViewer viewer(engine.machine.dispatch());

  // The framework, the HID system, the log and the dispatch are declared before the listener, so
  // they are destroyed after it and its references stay valid.
  ThreadedFramework framework;
  ThreadedHID hid;
  CountingLog log;
  linux_os::ThreadDispatch dispatch;
  std::unique_ptr<platform::DispatchQueue> deviceQueue = dispatch.makeSerialQueue(
      DeviceListener::kDeviceQueueLabel, platform::QueuePriority::userInteractive);
  const TouchPorts ports{framework, hid, engine.machine.deviceRegistry(),
                         dispatch,  log, engine.settings()};
  const std::vector<std::int64_t> locations = {0x100, 0x200, 0x300};
  for (const std::int64_t location : locations) {
    // The frame thread below derives the ids in the same way, so its frames find these devices.
    framework.add(multitouchIdForLocation(location, DeviceType::magicMouse2), 112);
  }
  DeviceListener listener(toggle, clicks, force, viewer, ports, *deviceQueue, 0.001);

  std::atomic<bool> stop{false};
  std::thread frames([&] {
    std::vector<platform::MTTouch> contacts(3);
    for (int i = 0; i < 3; ++i) {
      contacts[i].pathIndex = i + 1;
      contacts[i].stage = 4;
      contacts[i].zTotal = 1;
      // Three contacts side by side at x = 0.3, 0.5 and 0.7, matching the three-finger clicks
      // switched on above.
      contacts[i].normalizedVector.position = {0.3f + 0.2f * static_cast<float>(i), 0.5f};
    }
    double time = 0;
    while (!stop.load()) {
      for (const std::int64_t location : locations) {
        // The time moves on 1 ms with each call, so no two frames share a timestamp, not even
        // those of different devices.
        framework.deliver(multitouchIdForLocation(location, DeviceType::magicMouse2), contacts,
                          time += 0.001);
      }
    }
  });
  // Reads the model while the other threads change it, so that the thread sanitizer sees any
  // unguarded access.
  std::thread reader([&] {
    while (!stop.load()) {
      const bool connected = listener.devicesModel().magicMouseConnected().get();
      const auto known = listener.devicesModel().devices();
      (void)connected;
      (void)known;
      std::this_thread::yield();
    }
  });

  for (int round = 0; round < 40; ++round) {
    for (const std::int64_t location : locations) hid.post(location, true);
    // Every third round pauses so that registrations can fall due in the middle of the run; the
    // other rounds let events pile up.
    if (round % 3 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(3));
    for (const std::int64_t location : locations) {
      // 0x100, 0x200 and 0x300 are all even, so the mice leave in even rounds and stay in odd
      // ones. The arrivals of round 1 are thus followed by those of round 2 with no removal
      // between them, which also covers repeated arrivals.
      if ((round + location) % 2 == 0) hid.post(location, false);
    }
  }
  // Takes every mouse away at the end, whatever the last round left, so that the device list can
  // be expected to be empty.
  for (const std::int64_t location : locations) hid.post(location, false);
  hid.waitUntilIdle();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the last registrations fall due
  // The queue is serial, so an empty task run with sync returns only after the work queued before
  // it.
  deviceQueue->sync([] {});
  // Both helper threads end before the checks and before the listener they use is destroyed.
  stop.store(true);
  frames.join();
  reader.join();

  // Registrations that fell due after a removal leave a mouse registered (the framework still
  // knows it); whatever is left, the flag says whether a mouse is registered.
  bool anyRegistered = false;
  for (const std::int64_t location : locations) {
    anyRegistered = anyRegistered || listener.mouseRegistrar().isRegistered(multitouchIdForLocation(
                                         location, DeviceType::magicMouse2));
  }
  EXPECT_EQ(listener.devicesModel().magicMouseConnected().get(), anyRegistered);
  EXPECT_TRUE(listener.devicesModel().devices().empty());
  EXPECT_GT(log.entries.load(), 0);
  // DeviceEngine switched the viewer off and nothing here turns it on, so no frame may have
  // reached it.
  EXPECT_EQ(viewer.calls, 0);
}

}  // namespace
}  // namespace tavrin
