/*
 * Finds mice and trackpads by two routes and hands them to the registrars that listen to their
 * touches. The multitouch framework is listed once during construction, while a HID manager
 * reports devices that come and go. Both routes note the device in the shared model and then queue
 * its registration after a delay; a removal takes it out of the model and queues the opposite step
 * without one. Registrar calls run on a single serial queue. Queued blocks share a lifetime
 * record, so those that run after the listener has gone do nothing.
 */
#include "Tavrin/devices/DeviceListener.h"

#include <utility>

#include <mutex>
#include <string>
#include <variant>

#include "Tavrin/touch/Device.h"
#include "Tavrin/touch/DeviceType.h"
#include "Tavrin/touch/MacModel.h"

namespace tavrin {
namespace {

std::mutex deviceQueueMutex;  // guards deviceQueueInstance
// Made on first use and shared by the listeners that do not bring their own queue.
std::unique_ptr<platform::DispatchQueue> deviceQueueInstance;

// A missing property and one of another type both give an empty result, so callers have one case
// to handle.
std::optional<std::int64_t> integerProperty(platform::HIDSystem& hid, platform::HIDDeviceRef device,
                                            std::string_view key) {
  const auto value = hid.IOHIDDeviceGetProperty(device, key);
  if (!value) return std::nullopt;
  if (const auto* number = std::get_if<std::int64_t>(&*value)) return *number;
  return std::nullopt;
}

}  // namespace

// The lock makes two first calls on different threads end up with one queue. It covers the
// creation alone; the returned reference is used without it.
platform::DispatchQueue& DeviceListener::deviceQueue() {
  std::lock_guard lock(deviceQueueMutex);
  if (!deviceQueueInstance) {
    deviceQueueInstance = platform::currentPlatform().dispatch().makeSerialQueue(
        kDeviceQueueLabel, platform::QueuePriority::userInteractive);
  }
  return *deviceQueueInstance;
}

// References handed out earlier dangle after this, so no listener using the shared queue may still
// exist.
void DeviceListener::resetForTesting() {
  std::lock_guard lock(deviceQueueMutex);
  deviceQueueInstance.reset();
}

DeviceListener::DeviceListener(ApplicationToggle& applicationToggle,
                               ClickRecognizer& clickRecognizer, ForceRecognizer& forceRecognizer,
                               TouchViewer& viewerManager, TrackpadGone trackpadGone)
    : DeviceListener(applicationToggle, clickRecognizer, forceRecognizer, viewerManager,
                     TouchPorts::installed(), deviceQueue(), kRegistrationDelaySeconds,
                     std::move(trackpadGone)) {}

// The private-framework setting is read once here, so a later change needs a new listener.
DeviceListener::DeviceListener(ApplicationToggle& applicationToggle,
                               ClickRecognizer& clickRecognizer, ForceRecognizer& forceRecognizer,
                               TouchViewer& viewerManager, const TouchPorts& ports,
                               platform::DispatchQueue& deviceQueue,
                               double registrationDelaySeconds, TrackpadGone trackpadGone)
    : framework_(ports.framework),
      hid_(ports.hid),
      registry_(ports.registry),
      dispatch_(ports.dispatch),
      deviceQueue_(deviceQueue),
      registrationDelaySeconds_(registrationDelaySeconds),
      usePrivateFramework_(ports.settings.usePrivateFramework.enabled()),
      devicesModel_(MacModel::modelName(ports.registry)),
      mouseRegistrar_(devicesModel_, applicationToggle, clickRecognizer, viewerManager, ports),
      trackpadRegistrar_(devicesModel_, applicationToggle, clickRecognizer, forceRecognizer,
                         viewerManager, ports),
      trackpadGone_(std::move(trackpadGone)) {
  // Waits until both steps have run on the device queue. The constructor must therefore not be
  // called from that queue, where it would wait for itself.
  deviceQueue_.sync([this] {
    enumerateMultitouchDevices();
    startHidMonitoring();
  });
}

DeviceListener::~DeviceListener() {
  {
    // The lock has its own scope and must be released before the sync below. A block on the device
    // queue could be waiting for this mutex, and the sync would then wait for that block forever.
    std::lock_guard lock(lifetime_->mutex);
    lifetime_->alive = false;
  }
  // Waits for a notification on its way; none comes after.
  deviceQueue_.sync([this] { hidManager_.reset(); });
}

void DeviceListener::enumerateMultitouchDevices() {
  for (const platform::MTDeviceRef device : framework_.MTDeviceCreateList()) {
    std::uint64_t deviceId = 0;
    // A device whose number cannot be read is still listed, under number 0.
    if (framework_.MTDeviceGetDeviceID(device, deviceId) != platform::kMTSuccess) deviceId = 0;
    std::int32_t familyId = 0;
    framework_.MTDeviceGetFamilyID(device, familyId);
    const DeviceType type = deviceTypeFromMultitouchDevice(
        familyId, framework_.MTDeviceIsBuiltIn(device), framework_.MTDeviceSupportsForce(device));
    // The block holds its own copy of the lifetime record, because it may run after this object is
    // gone and must not reach through it to find out.
    dispatch_.mainQueue().async([this, lifetime = lifetime_, deviceId, type] {
      unlessGone(*lifetime, [&] { devicesModel_.addMultitouchDevice(deviceId, type); });
    });
    scheduleRegistration(type, deviceId);
  }
}

void DeviceListener::startHidMonitoring() {
  hidManager_ = hid_.IOHIDManagerCreate();
  // The manager reports just the devices with this pair of usage values.
  hidManager_->IOHIDManagerSetDeviceMatching({{"DeviceUsagePage", 1}, {"DeviceUsage", 2}});
  // Both callbacks are in place before the manager is scheduled on a run loop, so the first
  // reports already have a receiver.
  hidManager_->IOHIDManagerRegisterDeviceMatchingCallback(&DeviceListener::deviceArrived, this);
  hidManager_->IOHIDManagerRegisterDeviceRemovalCallback(&DeviceListener::deviceRemoved, this);
  hidManager_->IOHIDManagerOpen();  // a manager that cannot open reports nothing; nothing to do
  platform::HIDManager* manager = hidManager_.get();
  // Scheduling has to happen on the worker's own thread, as it attaches to the run loop of the
  // caller. The raw pointer holds while the lifetime record says alive, since the destructor
  // clears that before it drops the manager.
  hid_.runOnRunLoopWorker([manager, lifetime = lifetime_] {
    unlessGone(*lifetime, [manager] { manager->IOHIDManagerScheduleWithCurrentRunLoop(); });
  });
}

// The manager takes plain functions, so the listener comes back through the context passed at
// registration.
void DeviceListener::deviceArrived(void* context, platform::HIDDeviceRef device) {
  if (context != nullptr) static_cast<DeviceListener*>(context)->hidDeviceArrived(device);
}

void DeviceListener::deviceRemoved(void* context, platform::HIDDeviceRef device) {
  if (context != nullptr) static_cast<DeviceListener*>(context)->hidDeviceRemoved(device);
}

// Tries the vendor and product numbers first and falls back on product name and force support. A
// device without all three numbers is ignored, as it could be neither classified nor found again
// on removal.
void DeviceListener::hidDeviceArrived(platform::HIDDeviceRef device) {
  const auto vendorId = integerProperty(hid_, device, "VendorID");
  const auto productId = integerProperty(hid_, device, "ProductID");
  const auto location = integerProperty(hid_, device, "LocationID");
  if (!vendorId || !productId || !location) return;
  // The registry's numbers are signed; the location is the same 64 bits read unsigned.
  const auto locationId = static_cast<std::uint64_t>(*location);

  if (const std::optional<DeviceType> known = deviceTypeFromHidIds(*vendorId, *productId)) {
    devicesModel_.addHidDevice(locationId, *known);
    if (isTrackpad(*known) || isMouse(*known)) scheduleHidRegistration(*known, locationId);
    return;
  }

  // A missing or non-text name leaves this empty, and the device is still classified and added to
  // the model.
  std::string product;
  if (const auto value = hid_.IOHIDDeviceGetProperty(device, "Product")) {
    if (const auto* text = std::get_if<std::string>(&*value)) product = *text;
  }
  // Stays false unless the registry holds a boolean that says otherwise.
  bool forceSupported = false;
  if (const auto service = hid_.IOHIDDeviceGetService(device)) {
    const auto value =
        registry_.IORegistryEntrySearchCFProperty(*service, "IOService", "ForceSupported", true);
    if (value) {
      if (const auto* flag = std::get_if<bool>(&*value)) forceSupported = *flag;
    }
  }
  const DeviceType type = deviceTypeFromHidProduct(product, forceSupported);
  devicesModel_.addHidDevice(locationId, type);
  // Types recognised by name go into the model, but just these three are registered from here.
  // Every type is listed and there is no default, so the compiler can warn when a new one is
  // added.
  switch (type) {
    case DeviceType::internalTrackpad:
    case DeviceType::internalTrackpad2:
    case DeviceType::unknownWithForce:
      scheduleHidRegistration(type, locationId);
      break;
    case DeviceType::magicTrackpad:
    case DeviceType::magicTrackpad2:
    case DeviceType::magicMouse:
    case DeviceType::magicMouse2:
    case DeviceType::unknown:
      break;
  }
}

void DeviceListener::hidDeviceRemoved(platform::HIDDeviceRef device) {
  const auto location = integerProperty(hid_, device, "LocationID");
  if (!location) return;
  const auto locationId = static_cast<std::uint64_t>(*location);
  // The model gives back the type it had stored. A location it does not know, such as one removed
  // before, ends the call here.
  const std::optional<DeviceType> type = devicesModel_.removeDevice(locationId);
  if (!type) return;
  const std::uint64_t deviceId = multitouchIdForLocation(locationId, *type);
  const DeviceType removed = *type;
  // Runs without the registration delay. If the device left before its own registration was due,
  // this comes first and registerIfStillPresent then finds the location gone. The block carries
  // plain values, so it does not need the HID reference any more.
  deviceQueue_.async([this, lifetime = lifetime_, removed, deviceId] {
    unlessGone(*lifetime, [&] { unregisterDevice(removed, deviceId); });
  });
}

// For devices from the framework's list, whose number is already known; presence is not checked
// again when the turn comes.
void DeviceListener::scheduleRegistration(DeviceType type, std::uint64_t deviceId) {
  deviceQueue_.asyncAfter(registrationDelaySeconds_, [this, lifetime = lifetime_, type, deviceId] {
    unlessGone(*lifetime, [&] { registerDevice(type, deviceId); });
  });
}

// Carries the location instead of a device number, and the number is looked up when the delay has
// passed. The inner function uses this object, so it may run just inside unlessGone.
void DeviceListener::scheduleHidRegistration(DeviceType type, std::uint64_t locationId) {
  auto registration = [this, type, locationId] { registerIfStillPresent(type, locationId); };
  deviceQueue_.asyncAfter(registrationDelaySeconds_, [lifetime = lifetime_, registration] {
    unlessGone(*lifetime, registration);
  });
}

void DeviceListener::registerIfStillPresent(DeviceType type, std::uint64_t locationId) {
  // A device that left again before its turn stays unregistered: its removal has run already,
  // and nothing would end what its frames arm.
  if (devicesModel_.typeForLocation(locationId))
    registerDevice(type, multitouchIdForLocation(locationId, type));
}

void DeviceListener::registerDevice(DeviceType type, std::uint64_t deviceId) {
  if (isMouse(type)) {
    mouseRegistrar_.registerDevice(deviceId);
    return;
  }
  // A trackpad can arrive by both routes, from the framework's list and from the HID manager, and
  // the registered check keeps the second from opening it again. With the private framework off,
  // trackpads are not opened at all.
  if (!isTrackpad(type) || !usePrivateFramework_ || trackpadRegistrar_.isRegistered(deviceId)) {
    return;
  }
  // A null reference means the framework no longer offers the device, and it stays unregistered.
  if (const platform::MTDeviceRef device = framework_.MTDeviceCreateFromDeviceID(deviceId)) {
    trackpadRegistrar_.registerDevice(device, deviceId);
  }
}

// The registrar may be asked about a trackpad it was never given, as happens when the private
// framework is off. The trackpadGone_ callback runs on the device queue, so its receiver has to
// change threads itself.
void DeviceListener::unregisterDevice(DeviceType type, std::uint64_t deviceId) {
  if (isMouse(type)) {
    mouseRegistrar_.unregisterDevice(deviceId);
  } else if (isTrackpad(type)) {
    trackpadRegistrar_.unregisterDevice(deviceId);
    // Without the framework the trackpad's touches come in gesture events, which carry the same
    // id where the platform gives them one (the Linux tap does).
    if (!usePrivateFramework_ && trackpadGone_) trackpadGone_(deviceId);
  }
}

}  // namespace tavrin
