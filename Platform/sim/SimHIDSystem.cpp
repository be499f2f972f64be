#include "Platform/sim/SimHIDSystem.h"

#include <algorithm>

#include "Platform/HIDDeviceProperties.h"
#include "Platform/HIDManagerSetUp.h"

namespace tavrin::sim {

using platform::HIDDeviceRef;
using platform::RegistryValue;

class SimHIDSystem::Manager : public platform::HIDManagerSetUp {
 public:
  explicit Manager(SimHIDSystem& system) : system_(system) {}
  ~Manager() override { system_.forget(*this); }

  void IOHIDManagerScheduleWithCurrentRunLoop() override {
    if (thread_ != nullptr) return;
    thread_ = &system_.scheduler_.currentContext();
    system_.scheduled(*this);
  }

  bool active() const { return reports() && thread_ != nullptr; }
  using HIDManagerSetUp::arrival;
  using HIDManagerSetUp::removal;

  SimHIDSystem& system_;
  SimContext* thread_ = nullptr;
};

SimHIDSystem::SimHIDSystem(SimScheduler& scheduler, SimDispatch& dispatch,
                           SimDeviceRegistry& registry)
    : scheduler_(scheduler), dispatch_(dispatch), registry_(registry) {}

SimHIDSystem::~SimHIDSystem() = default;

std::unique_ptr<platform::HIDManager> SimHIDSystem::IOHIDManagerCreate() {
  return std::make_unique<Manager>(*this);
}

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
  return platform::HIDDeviceProperties{info.locationId, info.vendorId, info.productId, info.product}
      .property(key);
}

std::optional<platform::RegistryEntryId> SimHIDSystem::IOHIDDeviceGetService(HIDDeviceRef handle) {
  std::lock_guard lock(mutex_);
  const Device* device = find(handle);
  if (device == nullptr) return std::nullopt;
  return device->service;
}

void SimHIDSystem::runOnRunLoopWorker(platform::Task task) {
  SimContext& thread = dispatch_.makeThread("HID run loop");
  scheduler_.schedule(scheduler_.now(), thread, std::move(task));
}

void SimHIDSystem::arrive(const SimHIDDeviceInfo& info) {
  const platform::RegistryEntryId service = registry_.addEntry(std::nullopt, {});
  if (info.forceSupported) {
    registry_.addEntry(service, {{"ForceSupported", RegistryValue(*info.forceSupported)}});
  }
  Device* device = nullptr;
  {
    std::lock_guard lock(mutex_);
    device = &devices_.emplace_back(Device{info, service, true});
  }
  report(*device, true);
}

bool SimHIDSystem::remove(std::int64_t locationId) {
  Device* device = nullptr;
  {
    std::lock_guard lock(mutex_);
    for (Device& known : devices_) {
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
  std::vector<std::pair<SimContext*, Manager::Callback>> calls;
  {
    std::lock_guard lock(mutex_);
    for (Manager* manager : managers_) {
      if (!manager->active()) continue;
      calls.emplace_back(manager->thread_, arrival ? manager->arrival() : manager->removal());
    }
  }
  for (const auto& call : calls) {
    const Manager::Callback callback = call.second;
    if (callback.function == nullptr) continue;
    scheduler_.runIn(*call.first, [&] { callback(handleOf(device)); });
  }
}

void SimHIDSystem::scheduled(Manager& manager) {
  std::vector<Device*> present;
  {
    std::lock_guard lock(mutex_);
    managers_.push_back(&manager);
    if (!manager.active()) return;
    for (Device& device : devices_) {
      if (device.present) present.push_back(&device);
    }
  }
  // Already on the manager's thread: the scheduling call comes from it.
  for (Device* device : present) manager.arrival()(handleOf(*device));
}

void SimHIDSystem::forget(Manager& manager) {
  std::lock_guard lock(mutex_);
  managers_.erase(std::remove(managers_.begin(), managers_.end(), &manager), managers_.end());
}

int SimHIDSystem::activeManagerCount() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(
      std::count_if(managers_.begin(), managers_.end(), [](Manager* m) { return m->active(); }));
}

}  // namespace tavrin::sim
