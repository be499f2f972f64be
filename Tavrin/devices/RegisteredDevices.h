#pragma once

#include <cstdint>
#include <map>
#include <mutex>

#include "Platform/MultitouchFramework.h"
#include "Platform/SystemLog.h"
#include "Tavrin/devices/RegisteredHandles.h"
#include "Tavrin/gestures/ClickRecognizer.h"

namespace tavrin {

// The registration book of one registrar: the devices whose frames it takes, keyed by device id,
// their start with the framework (the frame callback given once in a handle's life), and what a
// device's removal ends: the presses it made or its touches armed get their releases.
//
// Threads: registrations and unregistrations come from the device queue; `mutex_` guards
// `devices_` and is held across each whole registration and unregistration, the registrar's own
// part included, so that whatever the registrar keeps beside the map (the connected-mouse flag)
// follows it. `admits` runs on the frame threads and asks only the handles, which it usually
// does without a lock.
class RegisteredDevices {
 public:
  // The system log's texts of one registrar, at info level but the start failure at error level.
  struct LogTexts {
    const char* registered;
    const char* startFailed;
    const char* unregistered;
  };

  RegisteredDevices(platform::MultitouchFramework& framework, platform::SystemLog& systemLog,
                    ClickRecognizer& clickRecognizer, platform::MTContactFrameCallback callback,
                    void* context, LogTexts texts);
  RegisteredDevices(const RegisteredDevices&) = delete;
  RegisteredDevices& operator=(const RegisteredDevices&) = delete;

  // Registers the handle that `handleFor(bool known, bool noneRegistered)` gives for `deviceId`
  // (replacing an entry), under the lock; none, and nothing is registered. A device whose start
  // fails stays registered.
  template <class HandleFor>
  void registerDevice(std::uint64_t deviceId, HandleFor&& handleFor) {
    std::lock_guard lock(mutex_);
    const platform::MTDeviceRef device = handleFor(devices_.count(deviceId) != 0, devices_.empty());
    if (device != nullptr) start(deviceId, device);
  }

  bool isRegistered(std::uint64_t deviceId) const;
  // Frames of a handle that is not registered now are not taken.
  bool admits(platform::MTDeviceRef device) const { return handles_.admits(device); }

  // Forgets a registered id's handle (the device is not stopped). Its touches and its button are
  // gone: the presses it made or armed get their releases first (also when it was not
  // registered yet), so that a pan press among them is released once, with its flags; then, for
  // a registered id, `forget(deviceId)` ends what its touches armed in the registrar. Then
  // `afterwards(noneRegistered)`; the unregistration is logged either way. All under the lock.
  template <class Forget, class Afterwards>
  void unregisterDevice(std::uint64_t deviceId, Forget&& forget, Afterwards&& afterwards) {
    std::lock_guard lock(mutex_);
    const bool registered = withdraw(deviceId);
    const auto id = static_cast<std::int64_t>(deviceId);
    // Its button was there before its frames were taken.
    clickRecognizer_.releaseHeldPresses(id);
    if (registered) forget(id);
    afterwards(devices_.empty());
    logUnregistered();
  }

 private:
  void start(std::uint64_t deviceId, platform::MTDeviceRef device);
  bool withdraw(std::uint64_t deviceId);
  void logUnregistered();

  platform::MultitouchFramework& framework_;
  platform::SystemLog& systemLog_;
  ClickRecognizer& clickRecognizer_;
  const platform::MTContactFrameCallback callback_;
  void* const context_;
  const LogTexts texts_;
  RegisteredHandles handles_;
  mutable std::mutex mutex_;  // guards devices_
  std::map<std::uint64_t, platform::MTDeviceRef> devices_;
};

}  // namespace tavrin
