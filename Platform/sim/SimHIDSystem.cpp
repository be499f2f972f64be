/*
 * Plays device arrivals and removals to the managers that listen. A manager joins `managers_` when
 * it is scheduled, not when it is created, and leaves in its destructor. From then on `report`
 * picks the active ones under the lock, releases it, and runs their callbacks on the threads they
 * were scheduled from. Devices already present are replayed once, straight from `scheduled`.
 */
#include "Platform/sim/SimHIDSystem.h"

#include <algorithm>

#include "Platform/HIDManagerSetUp.h"

namespace tavrin::sim {

using platform::HIDDeviceRef;
using platform::RegistryValue;

class SimHIDSystem::Manager : public platform::HIDManagerSetUp {
 public:
  explicit Manager(SimHIDSystem& system) : system_(system) {}
  ~Manager() override { system_.forget(*this); }

  void IOHIDManagerScheduleWithCurrentRunLoop() override {
    // The first scheduling wins. A second would put the manager in `managers_` twice and report
    // each device to it twice.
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

// `managers_` holds bare pointers and owns nothing. Callers own the managers and must destroy them
// before the system, as their destructors call `forget` on it.
SimHIDSystem::~SimHIDSystem() = default;

std::unique_ptr<platform::HIDManager> SimHIDSystem::IOHIDManagerCreate() {
  return std::make_unique<Manager>(*this);
}

std::optional<RegistryValue> SimHIDSystem::IOHIDDeviceGetProperty(HIDDeviceRef handle,
                                                                  std::string_view key) {
  return devices_.property(handle, key);
}

std::optional<platform::RegistryEntryId> SimHIDSystem::IOHIDDeviceGetService(HIDDeviceRef handle) {
  return devices_.service(handle);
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
  // The registry entries exist before anyone is told, so an arrival callback can already look the
  // service up.
  report(devices_.add({info.locationId, info.vendorId, info.productId, info.product}, service),
         true);
}

bool SimHIDSystem::remove(std::int64_t locationId) {
  const std::optional<HIDDeviceRef> device = devices_.leave(locationId);
  if (!device) return false;
  report(*device, false);
  return true;
}

std::optional<std::string> SimHIDSystem::productAt(std::int64_t locationId) const {
  for (const HIDDeviceRef device : devices_.present()) {
    // An absent property compares unequal to any value, so a device without a location is passed
    // over.
    if (devices_.property(device, "LocationID") != RegistryValue(locationId)) continue;
    const auto product = devices_.property(device, "Product");
    if (const auto* text = product ? std::get_if<std::string>(&*product) : nullptr) return *text;
    return std::nullopt;
  }
  return std::nullopt;
}

void SimHIDSystem::report(HIDDeviceRef device, bool arrival) {
  // Collected first, called later: the mutex is not recursive, and a callback that schedules or
  // destroys a manager takes it again in `scheduled` or `forget`.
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
    // The lambda borrows `callback` and `device` from this frame, so it has to finish before
    // `runIn` returns.
    scheduler_.runIn(*call.first, [&] { callback(device); });
  }
}

void SimHIDSystem::scheduled(Manager& manager) {
  {
    std::lock_guard lock(mutex_);
    managers_.push_back(&manager);
    // A manager whose `reports()` is still false stays registered but gets no replay here.
    if (!manager.active()) return;
  }
  // Already on the manager's thread: the scheduling call comes from it.
  for (const HIDDeviceRef device : devices_.present()) manager.arrival()(device);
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
