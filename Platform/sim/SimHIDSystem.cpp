/*
 * Simulates mouse devices coming and going and tells the managers about them. Arrivals and
 * removals pass through report, which runs each active manager's callback in the context where
 * that manager was scheduled; scheduling a manager replays the devices already present. The lists
 * of devices and managers are guarded by mutex_, which is released before callbacks run. Devices
 * are marked absent rather than erased, so their handles can still be looked up after removal.
 */
#include "Platform/sim/SimHIDSystem.h"

#include <algorithm>

namespace tavrin::sim {

using platform::HIDDeviceRef;
using platform::RegistryValue;

// Registers itself with the system when scheduled and leaves it on destruction, so the system must
// outlive it. It hears about devices only while it is open, scheduled and its matching fits.
class SimHIDSystem::Manager : public platform::HIDManager {
 public:
  explicit Manager(SimHIDSystem& system) : system_(system) {}
  ~Manager() override { system_.forget(*this); }

  void IOHIDManagerSetDeviceMatching(const platform::HIDMatching& matching) override {
    matching_ = matching;
  }
  void IOHIDManagerRegisterDeviceMatchingCallback(platform::HIDDeviceCallback callback,
                                                  void* context) override {
    arrival_ = {callback, context};
  }
  void IOHIDManagerRegisterDeviceRemovalCallback(platform::HIDDeviceCallback callback,
                                                 void* context) override {
    removal_ = {callback, context};
  }
  platform::HIDReturn IOHIDManagerOpen() override {
    open_ = true;
    return 0;
  }
  void IOHIDManagerScheduleWithCurrentRunLoop() override {
    // The first call fixes the thread; later ones are ignored, so the manager is listed once and
    // present devices are not reported again.
    if (thread_ != nullptr) return;
    thread_ = &system_.scheduler_.currentContext();
    system_.scheduled(*this);
  }

  // Every device is a generic-desktop mouse.
  bool matches() const {
    // An empty matching accepts every device, as all_of is true for no elements. Usage page 1 with
    // usage 2 also fits, while any other key or value rules all devices out.
    return std::all_of(matching_.begin(), matching_.end(), [](const auto& pair) {
      return (pair.first == "DeviceUsagePage" || pair.first == "DeviceUsage") &&
             pair.second == (pair.first == "DeviceUsagePage" ? 1 : 2);
    });
  }
  bool active() const { return open_ && thread_ != nullptr && matches(); }

  struct Callback {
    platform::HIDDeviceCallback function = nullptr;
    void* context = nullptr;
  };
  SimHIDSystem& system_;
  platform::HIDMatching matching_;
  Callback arrival_;
  Callback removal_;
  bool open_ = false;
  SimContext* thread_ = nullptr;
};

SimHIDSystem::SimHIDSystem(SimScheduler& scheduler, SimDispatch& dispatch,
                           SimDeviceRegistry& registry)
    : scheduler_(scheduler), dispatch_(dispatch), registry_(registry) {}

SimHIDSystem::~SimHIDSystem() = default;

std::unique_ptr<platform::HIDManager> SimHIDSystem::IOHIDManagerCreate() {
  return std::make_unique<Manager>(*this);
}

// The caller must hold mutex_. Devices already removed are found too, so a removal callback can
// still read their properties.
SimHIDSystem::Device* SimHIDSystem::find(HIDDeviceRef handle) {
  for (Device& device : devices_) {
    if (handleOf(device) == handle) return &device;
  }
  return nullptr;
}

std::optional<RegistryValue> SimHIDSystem::IOHIDDeviceGetProperty(HIDDeviceRef handle,
                                                                  std::string_view key) {
  std::lock_guard lock(mutex_);
  const Device* device = find(handle);
  if (device == nullptr) return std::nullopt;
  const SimHIDDeviceInfo& info = device->info;
  const auto integer = [](const std::optional<std::int64_t>& value) {
    // A value the device lacks comes back as no property, the same answer as for an unknown key.
    return value ? std::optional<RegistryValue>(*value) : std::nullopt;
  };
  if (key == "LocationID") return integer(info.locationId);
  if (key == "VendorID") return integer(info.vendorId);
  if (key == "ProductID") return integer(info.productId);
  if (key == "Product")
    return info.product ? std::optional<RegistryValue>(*info.product) : std::nullopt;
  if (key == "DeviceUsagePage") return RegistryValue(std::int64_t{1});
  if (key == "DeviceUsage") return RegistryValue(std::int64_t{2});
  return std::nullopt;
}

std::optional<platform::RegistryEntryId> SimHIDSystem::IOHIDDeviceGetService(HIDDeviceRef handle) {
  std::lock_guard lock(mutex_);
  const Device* device = find(handle);
  if (device == nullptr) return std::nullopt;
  return device->service;
}

void SimHIDSystem::runOnRunLoopWorker(platform::Task task) {
  // Each call makes a new context, and the task is scheduled rather than run before returning.
  SimContext& thread = dispatch_.makeThread("HID run loop");
  scheduler_.schedule(scheduler_.now(), thread, std::move(task));
}

void SimHIDSystem::arrive(const SimHIDDeviceInfo& info) {
  const platform::RegistryEntryId service = registry_.addEntry(std::nullopt, {});
  // The property goes on a child entry of the device's service, not on the service itself. A value
  // of false still makes the child; only an unset one leaves it out.
  if (info.forceSupported) {
    registry_.addEntry(service, {{"ForceSupported", RegistryValue(*info.forceSupported)}});
  }
  Device* device = nullptr;
  {
    std::lock_guard lock(mutex_);
    // The pointer is used after the lock is released, so devices_ must keep its elements in place
    // as it grows.
    device = &devices_.emplace_back(Device{info, service, true});
  }
  report(*device, true);
}

bool SimHIDSystem::remove(std::int64_t locationId) {
  Device* device = nullptr;
  {
    std::lock_guard lock(mutex_);
    for (Device& known : devices_) {
      // Skipping absent devices lets a location be used again: after a removal and a new arrival
      // there, the new device is the one found. A device without a location id never matches.
      if (known.present && known.info.locationId == locationId) {
        known.present = false;
        device = &known;
        break;
      }
    }
  }
  if (device == nullptr) return false;
  report(*device, false);
  return true;
}

void SimHIDSystem::report(Device& device, bool arrival) {
  // Calls are collected under the lock and made after it, because a callback may ask for
  // IOHIDDeviceGetProperty, which takes mutex_ itself. Thread and callback are copied, so the
  // second loop no longer touches the managers.
  std::vector<std::pair<SimContext*, Manager::Callback>> calls;
  {
    std::lock_guard lock(mutex_);
    for (Manager* manager : managers_) {
      if (!manager->active()) continue;
      calls.emplace_back(manager->thread_, arrival ? manager->arrival_ : manager->removal_);
    }
  }
  for (const auto& call : calls) {
    const Manager::Callback callback = call.second;
    if (callback.function == nullptr) continue;
    scheduler_.runIn(*call.first, [&] { callback.function(callback.context, handleOf(device)); });
  }
}

void SimHIDSystem::scheduled(Manager& manager) {
  std::vector<Device*> present;
  {
    std::lock_guard lock(mutex_);
    // The manager is listed even if it is not active yet, so opening it later is enough to hear of
    // new devices. The replay of present ones happens only here, so matching, arrival callback and
    // open must come before scheduling.
    managers_.push_back(&manager);
    if (!manager.active()) return;
    for (Device& device : devices_) {
      if (device.present) present.push_back(&device);
    }
  }
  // Already on the manager's thread: the scheduling call comes from it.
  for (Device* device : present) {
    if (manager.arrival_.function != nullptr) {
      manager.arrival_.function(manager.arrival_.context, handleOf(*device));
    }
  }
}

void SimHIDSystem::forget(Manager& manager) {
  std::lock_guard lock(mutex_);
  // Managers are held as plain pointers, so the entry must go before the manager does. One that
  // was never scheduled is not in the list, and nothing happens.
  managers_.erase(std::remove(managers_.begin(), managers_.end(), &manager), managers_.end());
}

int SimHIDSystem::activeManagerCount() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(
      std::count_if(managers_.begin(), managers_.end(), [](Manager* m) { return m->active(); }));
}

}  // namespace tavrin::sim
