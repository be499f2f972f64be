/*
 * Keeps the map of registered ids and the record of admitted handles in step: `start` adds to both
 * and `withdraw` removes from both. Neither takes the lock itself, so their callers must already
 * hold it.
 */
#include "Tavrin/devices/RegisteredDevices.h"

namespace tavrin {

using platform::SystemLogLevel;

RegisteredDevices::RegisteredDevices(platform::MultitouchFramework& framework,
                                     platform::SystemLog& systemLog,
                                     ClickRecognizer& clickRecognizer,
                                     platform::MTContactFrameCallback callback, void* context,
                                     LogTexts texts)
    : framework_(framework),
      systemLog_(systemLog),
      clickRecognizer_(clickRecognizer),
      callback_(callback),
      context_(context),
      texts_(texts) {}

bool RegisteredDevices::isRegistered(std::uint64_t deviceId) const {
  std::lock_guard lock(mutex_);
  return devices_.count(deviceId) != 0;
}

void RegisteredDevices::start(std::uint64_t deviceId, platform::MTDeviceRef device) {
  devices_[deviceId] = device;
  if (handles_.firstCallbackFor(device)) {
    framework_.MTRegisterContactFrameCallbackWithRefcon(device, callback_, context_);
  }
  // Admitted before the start, because frames may arrive as soon as the device runs and would
  // otherwise be refused.
  handles_.admit(device);
  if (framework_.MTDeviceStart(device, platform::kMTRunModeDefault) == platform::kMTSuccess) {
    systemLog_.write(SystemLogLevel::info, texts_.registered);
  } else {
    systemLog_.write(SystemLogLevel::error, texts_.startFailed);
  }
}

bool RegisteredDevices::withdraw(std::uint64_t deviceId) {
  const auto entry = devices_.find(deviceId);
  // False tells `unregisterDevice` to skip the registrar's `forget`.
  if (entry == devices_.end()) return false;
  // The handle is read from the entry, so this has to precede the erase.
  handles_.withdraw(entry->second);
  devices_.erase(entry);
  return true;
}

void RegisteredDevices::logUnregistered() {
  systemLog_.write(SystemLogLevel::info, texts_.unregistered);
}

}  // namespace tavrin
