/*
 * Keeps one Handle for each accepted device, and that object stands for the device towards the
 * event services. Batches, handOver and the constructor all reach handleOf, which finds the handle
 * or makes it; on removal the services are told before the handle is destroyed.
 */
#include "Platform/linux/input/EvdevTapBridge.h"

#include "Platform/linux/input/TouchDeviceTraits.h"
#include "Platform/linux/input/VirtualDeviceMarker.h"

namespace tavrin::linux_os {

EvdevTapBridge::EvdevTapBridge(EvdevReader& reader, LinuxEventServices& services)
    : reader_(reader), services_(services) {
  reader_.addBatchObserver(this);
  // The observer is registered first, so a device arriving meanwhile comes in with its batch;
  // handleOf's search keeps one met both ways from being added twice.
  for (const std::shared_ptr<EvdevDevice>& device : reader_.devices()) handOver(device);
}

EvdevTapBridge::~EvdevTapBridge() {
  reader_.removeBatchObserver(this);
  reader_.runOnReaderThread([this] {
    for (const std::unique_ptr<Handle>& handle : handles_) services_.deviceRemoved(*handle);
    handles_.clear();
  });
}

void EvdevTapBridge::handOver(const std::shared_ptr<EvdevDevice>& device) {
  if (device == nullptr) return;
  reader_.runOnReaderThread([this, &device] { handleOf(*device, true); });
}

EvdevTapBridge::Handle* EvdevTapBridge::handleOf(EvdevDevice& device, bool handOverIfNew) {
  for (const std::unique_ptr<Handle>& handle : handles_) {
    if (&handle->device() == &device) return handle.get();
  }
  if (!handOverIfNew || !device.present()) return nullptr;
  const EvdevDeviceInfo& info = device.info();
  if (isProjectVirtualDevice(info.name, info.phys) ||
      device.traits().kind == TouchDeviceKind::none) {
    return nullptr;
  }
  // Held by pointer, so the Handle given to the services keeps its address when the vector grows.
  handles_.push_back(std::make_unique<Handle>(device));
  services_.deviceAdded(*handles_.back());
  return handles_.back().get();
}

[[gnu::hot]] void EvdevTapBridge::onBatch(EvdevDevice& device,
                                          std::span<const input_event> events) {
  if (Handle* handle = handleOf(device, true)) {
    services_.frame(*handle, events.data(), events.size());
  }
}

void EvdevTapBridge::onDeviceGone(EvdevDevice& device) {
  for (auto it = handles_.begin(); it != handles_.end(); ++it) {
    if (&(*it)->device() != &device) continue;
    services_.deviceRemoved(**it);
    handles_.erase(it);
    return;
  }
}

}  // namespace tavrin::linux_os
