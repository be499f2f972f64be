/*
 * Simulates multitouch devices and the frames they send. Devices are added and removed from
 * outside; a client gets handles, registers callbacks and starts the device, and deliverFrame then
 * passes contacts to those callbacks on one logical thread. The device list is guarded by mutex_,
 * which each public method that touches it takes, while the find helpers expect it to be held
 * already. A removed device keeps its entry but is marked absent, so its old handle is recognised
 * and treated as no device.
 */
#include "Platform/sim/SimMultitouchFramework.h"

#include "Platform/InlineVector.h"

namespace tavrin::sim {

using platform::MTDeviceRef;
using platform::MTStatus;

// The thread is made once and shared by all devices, so every callback runs on the same logical
// thread.
SimMultitouchFramework::SimMultitouchFramework(SimScheduler& scheduler, SimDispatch& dispatch)
    : scheduler_(scheduler), frameThread_(dispatch.makeThread("MultitouchFramework frames")) {}

// Compares handles without reading through them, so an unknown one simply finds nothing. Call with
// mutex_ held.
SimMultitouchFramework::Device* SimMultitouchFramework::find(MTDeviceRef handle) {
  for (Device& device : devices_) {
    if (handleOf(device) == handle) return device.present ? &device : nullptr;
  }
  return nullptr;
}

// Skips absent entries, so an id that left and came back finds the new entry, not the old one.
// Call with mutex_ held.
const SimMultitouchFramework::Device* SimMultitouchFramework::findPresent(
    std::uint64_t deviceId) const {
  for (const Device& device : devices_) {
    if (device.present && device.info.id == deviceId) return &device;
  }
  return nullptr;
}

SimMultitouchFramework::Device* SimMultitouchFramework::findPresent(std::uint64_t deviceId) {
  // Reuses the const search; the cast only takes off the const that as_const added.
  return const_cast<Device*>(std::as_const(*this).findPresent(deviceId));
}

std::vector<MTDeviceRef> SimMultitouchFramework::MTDeviceCreateList() {
  std::lock_guard lock(mutex_);
  std::vector<MTDeviceRef> handles;
  for (Device& device : devices_) {
    if (device.present) handles.push_back(handleOf(device));
  }
  return handles;
}

// On failure `deviceId` is left as it was. A status configured for the device is returned in place
// of the id.
MTStatus SimMultitouchFramework::MTDeviceGetDeviceID(MTDeviceRef handle, std::uint64_t& deviceId) {
  std::lock_guard lock(mutex_);
  const Device* device = find(handle);
  if (device == nullptr) return kNoDeviceStatus;
  if (device->info.idStatus != platform::kMTSuccess) return device->info.idStatus;
  deviceId = device->info.id;
  return platform::kMTSuccess;
}

MTStatus SimMultitouchFramework::MTDeviceGetFamilyID(MTDeviceRef handle, std::int32_t& familyId) {
  std::lock_guard lock(mutex_);
  const Device* device = find(handle);
  if (device == nullptr) return kNoDeviceStatus;
  familyId = device->info.family;
  return platform::kMTSuccess;
}

bool SimMultitouchFramework::MTDeviceIsBuiltIn(MTDeviceRef handle) {
  std::lock_guard lock(mutex_);
  const Device* device = find(handle);
  return device != nullptr && device->info.builtIn;
}

bool SimMultitouchFramework::MTDeviceSupportsForce(MTDeviceRef handle) {
  std::lock_guard lock(mutex_);
  const Device* device = find(handle);
  return device != nullptr && device->info.force;
}

MTDeviceRef SimMultitouchFramework::MTDeviceCreateFromDeviceID(std::uint64_t deviceId) {
  std::lock_guard lock(mutex_);
  Device* device = findPresent(deviceId);
  return device != nullptr ? handleOf(*device) : nullptr;
}

// An unknown handle or a null callback is ignored without notice. Duplicates are kept: a callback
// registered twice runs twice per frame.
void SimMultitouchFramework::MTRegisterContactFrameCallbackWithRefcon(
    MTDeviceRef handle, platform::MTContactFrameCallback callback, void* context) {
  std::lock_guard lock(mutex_);
  Device* device = find(handle);
  if (device == nullptr || callback == nullptr) return;
  device->registrations.push_back(Registration{callback, context});
}

// The second argument is ignored. A configured start status other than success leaves the device
// stopped; starting a running device succeeds again.
MTStatus SimMultitouchFramework::MTDeviceStart(MTDeviceRef handle, std::int32_t) {
  std::lock_guard lock(mutex_);
  Device* device = find(handle);
  if (device == nullptr) return kNoDeviceStatus;
  if (device->info.startStatus != platform::kMTSuccess) return device->info.startStatus;
  device->started = true;
  return platform::kMTSuccess;
}

// Width and height are written together or not at all.
MTStatus SimMultitouchFramework::MTDeviceGetSensorSurfaceDimensions(MTDeviceRef handle,
                                                                    std::int32_t& width,
                                                                    std::int32_t& height) {
  std::lock_guard lock(mutex_);
  const Device* device = find(handle);
  if (device == nullptr) return kNoDeviceStatus;
  if (device->info.sizeStatus != platform::kMTSuccess) return device->info.sizeStatus;
  width = device->info.width;
  height = device->info.height;
  return platform::kMTSuccess;
}

// Adding an id that is present only replaces its description: the handle, started state, callbacks
// and frame count carry on.
void SimMultitouchFramework::addDevice(const SimMTDeviceInfo& info) {
  std::lock_guard lock(mutex_);
  if (Device* known = findPresent(info.id)) {
    known->info = info;
    return;
  }
  devices_.emplace_back().info = info;
}

// Registrations are dropped with the device, so a device that returns under the same id must be
// registered and started again through its new handle.
bool SimMultitouchFramework::removeDevice(std::uint64_t deviceId) {
  std::lock_guard lock(mutex_);
  Device* device = findPresent(deviceId);
  if (device == nullptr) return false;
  device->present = false;
  device->started = false;
  device->registrations.clear();
  return true;
}

// Uses the contact's own timestamp if it has one, else the frame's. Fields not set stay zero, and
// the absolute velocity is always zero; deliverFrame fills in the frame number.
platform::MTTouch SimMultitouchFramework::makeTouch(const SimContact& contact,
                                                    double frameTimestamp) {
  platform::MTTouch touch{};
  touch.timestamp = contact.timestamp.value_or(frameTimestamp);
  touch.pathIndex = contact.pathIndex;
  touch.stage = contact.stage;
  touch.normalizedVector = {{contact.x, contact.y}, {contact.vx, contact.vy}};
  touch.zTotal = contact.zTotal;
  touch.majorAxis = contact.majorAxis;
  touch.minorAxis = contact.minorAxis;
  touch.absoluteVector = {{contact.absX, contact.absY}, {0, 0}};
  return touch;
}

// Returns how many callbacks received the frame; 0 means an absent or stopped device, or one
// without callbacks.
int SimMultitouchFramework::deliverFrame(std::uint64_t deviceId,
                                         const std::vector<SimContact>& contacts) {
  const double now = nanosToSeconds(scheduler_.now());
  MTDeviceRef handle = nullptr;
  std::int32_t frameNumber = 0;
  // A copy, so that the callbacks run without mutex_ held and may call this class again. A
  // registration made during a frame counts from the next one.
  platform::InlineVector<Registration, 4> registrations;
  {
    std::lock_guard lock(mutex_);
    Device* device = findPresent(deviceId);
    if (device == nullptr || !device->started) return 0;
    handle = handleOf(*device);
    // Counted per device, and also when no callback is registered; frames refused above do not
    // count.
    frameNumber = ++device->frameNumber;
    for (const Registration& registration : device->registrations) {
      registrations.push_back(registration);
    }
  }
  std::vector<platform::MTTouch> records;
  records.reserve(contacts.size());
  for (const SimContact& contact : contacts) {
    records.push_back(makeTouch(contact, now));
    records.back().frame = frameNumber;
  }
  // The lambda refers to locals of this method, so runIn must finish it before returning. All
  // callbacks get the same records, and the pointer is good only during the call.
  scheduler_.runIn(frameThread_, [&] {
    for (const Registration& registration : registrations) {
      registration.callback(handle, records.data(), static_cast<std::int32_t>(records.size()), now,
                            frameNumber, registration.context);
    }
  });
  return static_cast<int>(registrations.size());
}

bool SimMultitouchFramework::isStarted(std::uint64_t deviceId) const {
  std::lock_guard lock(mutex_);
  const Device* device = findPresent(deviceId);
  return device != nullptr && device->started;
}

// An absent device counts as having no callbacks.
int SimMultitouchFramework::callbackCount(std::uint64_t deviceId) const {
  std::lock_guard lock(mutex_);
  const Device* device = findPresent(deviceId);
  return device != nullptr ? static_cast<int>(device->registrations.size()) : 0;
}

}  // namespace tavrin::sim
