#include "Platform/linux/input/LinuxMultitouchFramework.h"

#include <cmath>

namespace tavrin::linux_os {

using platform::MTDeviceRef;
using platform::MTStatus;

namespace {
constexpr std::uint64_t kLocationBits = 0x00FFFFFFFFFFFFFFull;
}

class LinuxMultitouchFramework::Handle : public EvdevFrameObserver {
 public:
  Handle(const DiscoveredDevice& found, const std::shared_ptr<EvdevDevice>& device,
         const std::atomic<bool>& delivering)
      : id(multitouchIdFor(found.traits)),
        family(found.traits.kind == TouchDeviceKind::multitouchMouse
                   ? platform::kMTFamilyMultiTouchMouse
                   : kFamilyTrackpad),
        builtIn(found.traits.builtIn),
        force(found.traits.forceSupported),
        width(static_cast<std::int32_t>(std::lround(device->surfaceWidth()))),
        height(static_cast<std::int32_t>(std::lround(device->surfaceHeight()))),
        evdev(device),
        delivering_(delivering) {
    device->setFrameHandler(this);
  }
  ~Handle() override {
    if (const std::shared_ptr<EvdevDevice> device = evdev.lock()) device->setFrameHandler(nullptr);
  }

  MTDeviceRef ref() { return reinterpret_cast<MTDeviceRef>(this); }

  [[gnu::hot]] bool takesFrames() const override {
    return started.load(std::memory_order_acquire) && delivering_.load(std::memory_order_acquire) &&
           registrationCount.load(std::memory_order_acquire) > 0;
  }

  void onFrame(EvdevDevice&, std::span<const platform::MTTouch> contacts, double timestamp,
               std::int32_t frameNumber) override {
    if (!started.load(std::memory_order_acquire) || !delivering_.load(std::memory_order_acquire)) {
      return;
    }
    const std::size_t count = registrationCount.load(std::memory_order_acquire);
    for (std::size_t i = 0; i < count; ++i) {
      const Registration& registration = registrations[i];
      registration.callback(ref(), contacts.data(), static_cast<std::int32_t>(contacts.size()),
                            timestamp, frameNumber, registration.context);
    }
  }

  struct Registration {
    platform::MTContactFrameCallback callback = nullptr;
    void* context = nullptr;
  };

  const std::uint64_t id;
  const std::int32_t family;
  const bool builtIn;
  const bool force;
  const std::int32_t width;
  const std::int32_t height;
  // The reader holds the device while it is present; a handle only watches it, so that the
  // descriptor of a device that left is closed although its handle stays.
  const std::weak_ptr<EvdevDevice> evdev;
  std::atomic<bool> started{false};
  // Append-only: written under the framework's mutex, read by the reader thread without one.
  std::array<Registration, kMaxRegistrations> registrations{};
  std::atomic<std::size_t> registrationCount{0};

 private:
  const std::atomic<bool>& delivering_;  // the framework's
};

LinuxMultitouchFramework::LinuxMultitouchFramework(EvdevReader& reader, UdevDiscovery& discovery)
    : reader_(reader), discovery_(discovery) {}

LinuxMultitouchFramework::~LinuxMultitouchFramework() {
  // No frame may reach a handle being destroyed.
  reader_.runOnReaderThread([this] {
    std::lock_guard lock(mutex_);
    for (const auto& handle : handles_) {
      if (const std::shared_ptr<EvdevDevice> device = handle->evdev.lock()) {
        device->setFrameHandler(nullptr);
      }
    }
  });
}

LinuxMultitouchFramework::Handle* LinuxMultitouchFramework::liveHandle(
    const DiscoveredDevice& device) {
  for (const auto& handle : handles_) {
    const std::shared_ptr<EvdevDevice> evdev = handle->evdev.lock();
    if ((handle->id & kLocationBits) == device.traits.locationId && evdev && evdev->present() &&
        evdev->devnode() == device.devnode) {
      return handle.get();
    }
  }
  return nullptr;
}

LinuxMultitouchFramework::Handle* LinuxMultitouchFramework::handleFor(
    const DiscoveredDevice& device) {
  {
    std::lock_guard lock(mutex_);
    if (Handle* handle = liveHandle(device)) return handle;
  }
  // Opening waits for the reader thread, whose frame callbacks take the lock: never under it.
  std::shared_ptr<EvdevDevice> evdev = reader_.open(device.devnode);
  if (!evdev) return nullptr;
  std::lock_guard lock(mutex_);
  if (Handle* handle = liveHandle(device)) return handle;
  handles_.push_back(std::make_unique<Handle>(device, evdev, delivering_));
  return handles_.back().get();
}

LinuxMultitouchFramework::Handle* LinuxMultitouchFramework::find(MTDeviceRef device) {
  for (const auto& handle : handles_) {
    if (handle->ref() == device) return handle.get();
  }
  return nullptr;
}

std::vector<MTDeviceRef> LinuxMultitouchFramework::MTDeviceCreateList() {
  std::vector<MTDeviceRef> list;
  for (const DiscoveredDevice& device : discovery_.enumerate()) {
    if (Handle* handle = handleFor(device)) list.push_back(handle->ref());
  }
  return list;
}

MTDeviceRef LinuxMultitouchFramework::MTDeviceCreateFromDeviceID(std::uint64_t deviceId) {
  for (const DiscoveredDevice& device : discovery_.enumerate()) {
    if (device.traits.locationId != (deviceId & kLocationBits)) continue;
    if (Handle* handle = handleFor(device)) return handle->ref();
  }
  return nullptr;
}

// Inline: a frame asks twice, and the call would cost more than the answer.
inline LinuxMultitouchFramework::Handle* LinuxMultitouchFramework::known(MTDeviceRef device) {
  Handle* last = lastKnown_.load(std::memory_order_acquire);
  if (last != nullptr && last->ref() == device) return last;
  return findAndRemember(device);
}

LinuxMultitouchFramework::Handle* LinuxMultitouchFramework::findAndRemember(MTDeviceRef device) {
  std::lock_guard lock(mutex_);
  Handle* handle = find(device);
  if (handle != nullptr) lastKnown_.store(handle, std::memory_order_release);
  return handle;
}

[[gnu::hot]] MTStatus LinuxMultitouchFramework::MTDeviceGetDeviceID(MTDeviceRef device,
                                                                    std::uint64_t& deviceId) {
  const Handle* handle = known(device);
  if (handle == nullptr) return kNoDeviceStatus;
  deviceId = handle->id;
  return platform::kMTSuccess;
}

MTStatus LinuxMultitouchFramework::MTDeviceGetFamilyID(MTDeviceRef device, std::int32_t& familyId) {
  std::lock_guard lock(mutex_);
  const Handle* handle = find(device);
  if (handle == nullptr) return kNoDeviceStatus;
  familyId = handle->family;
  return platform::kMTSuccess;
}

bool LinuxMultitouchFramework::MTDeviceIsBuiltIn(MTDeviceRef device) {
  std::lock_guard lock(mutex_);
  const Handle* handle = find(device);
  return handle != nullptr && handle->builtIn;
}

bool LinuxMultitouchFramework::MTDeviceSupportsForce(MTDeviceRef device) {
  std::lock_guard lock(mutex_);
  const Handle* handle = find(device);
  return handle != nullptr && handle->force;
}

void LinuxMultitouchFramework::MTRegisterContactFrameCallbackWithRefcon(
    MTDeviceRef device, platform::MTContactFrameCallback callback, void* context) {
  std::lock_guard lock(mutex_);
  Handle* handle = find(device);
  if (handle == nullptr || callback == nullptr) return;
  const std::size_t count = handle->registrationCount.load(std::memory_order_relaxed);
  for (std::size_t i = 0; i < count; ++i) {
    if (handle->registrations[i].callback == callback &&
        handle->registrations[i].context == context) {
      return;
    }
  }
  if (count == kMaxRegistrations) return;
  handle->registrations[count] = {callback, context};
  handle->registrationCount.store(count + 1, std::memory_order_release);
}

void LinuxMultitouchFramework::stopDelivering() {
  delivering_.store(false, std::memory_order_release);
  // A frame being delivered now ends before the reader runs this; every later one sees the flag.
  reader_.runOnReaderThread([] {});
}

MTStatus LinuxMultitouchFramework::MTDeviceStart(MTDeviceRef device, std::int32_t) {
  std::lock_guard lock(mutex_);
  Handle* handle = find(device);
  if (handle == nullptr) return kNoDeviceStatus;
  const std::shared_ptr<EvdevDevice> evdev = handle->evdev.lock();
  if (!evdev || !evdev->present()) return kNoDeviceStatus;
  handle->started.store(true, std::memory_order_release);
  return platform::kMTSuccess;
}

[[gnu::hot]] MTStatus LinuxMultitouchFramework::MTDeviceGetSensorSurfaceDimensions(
    MTDeviceRef device, std::int32_t& width, std::int32_t& height) {
  const Handle* handle = known(device);
  if (handle == nullptr) return kNoDeviceStatus;
  width = handle->width;
  height = handle->height;
  return platform::kMTSuccess;
}

std::shared_ptr<EvdevDevice> LinuxMultitouchFramework::evdevDevice(MTDeviceRef device) {
  std::lock_guard lock(mutex_);
  Handle* handle = find(device);
  return handle != nullptr ? handle->evdev.lock() : nullptr;
}

}  // namespace tavrin::linux_os
