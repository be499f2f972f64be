#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Tavrin/touch/Device.h"
#include "Tavrin/touch/DeviceType.h"
#include "Tavrin/touch/ObservableFlag.h"

namespace tavrin {

// Every known touch device with its kind. Written from the main thread, the device queue and the
// HID run-loop thread; read from the framework's frame thread (`typeForLocation`, every frame).
// `mutex_` guards `devices_` and `magicMouseExists_` for the span of each state update only.
// Writers are additionally serialised by `writeMutex_`, which they hold while they notify the
// flags' observers, so observers hear the flag values in the order of the updates. Observers may
// read the model; they must not change it (that would wait on `writeMutex_`).
class DevicesModel {
 public:
  // The machine has a built-in trackpad when its model name (MacModel) contains "book".
  DevicesModel();
  explicit DevicesModel(const std::optional<std::string>& modelName);

  DevicesModel(const DevicesModel&) = delete;
  DevicesModel& operator=(const DevicesModel&) = delete;

  bool hasBuiltInTrackpad() const { return hasBuiltInTrackpad_; }
  // A copy of the known devices, in the order they were added.
  std::vector<Device> devices() const;
  bool magicMouseExists() const;

  // Observable; set from outside by the mouse registrar.
  ObservableFlag& magicMouseConnected() { return magicMouseConnected_; }
  // Observable; set by every refresh: a built-in trackpad or some trackpad kind is known.
  ObservableFlag& trackpadConnected() { return trackpadConnected_; }
  // Observable; set by every refresh: some force kind is known.
  ObservableFlag& forceTouchConnected() { return forceTouchConnected_; }

  // A device reported by HID. Ignored when its location is known, or when it is an internal
  // trackpad and one is already known (only one built-in trackpad is recorded).
  void addHidDevice(std::uint64_t locationId, DeviceType type);
  // A device of the framework's list. Its classification replaces a recorded internal
  // trackpad and any device at its location.
  void addMultitouchDevice(std::uint64_t deviceId, DeviceType type);
  // The removed device's type; none (and nothing changes) when no device has that location.
  std::optional<DeviceType> removeDevice(std::uint64_t locationId);
  // Allocates nothing; safe on the frame thread.
  std::optional<DeviceType> typeForLocation(std::uint64_t locationId) const;
  // One reader's last answer, with the model's generation it was read at.
  struct TypeLookup {
    std::uint64_t generation = 0;  // 0: nothing read yet (the model's generations start at 1)
    std::uint64_t locationId = 0;
    std::optional<DeviceType> type;
  };
  // The same answer, reusing `last` while the devices are unchanged: a frame thread asks on
  // every frame, and a lock pair costs more there than the whole lookup.
  std::optional<DeviceType> typeForLocation(std::uint64_t locationId, TypeLookup& last) const;
  // Recomputes the flags from the devices and notifies the observable ones.
  void refreshFlags();

 private:
  struct FlagValues {
    bool trackpad;
    bool force;
  };
  // Under mutex_: sets magicMouseExists_ and returns the observable flags' new values.
  FlagValues refreshLocked();
  // Under writeMutex_, outside mutex_.
  void publish(FlagValues values);

  const bool hasBuiltInTrackpad_;
  std::mutex writeMutex_;
  mutable std::mutex mutex_;
  std::vector<Device> devices_;
  // Raised under mutex_ after every change of devices_; read without it by cached lookups.
  std::atomic<std::uint64_t> generation_{1};
  bool magicMouseExists_ = false;
  ObservableFlag magicMouseConnected_;
  ObservableFlag trackpadConnected_;
  ObservableFlag forceTouchConnected_;
};

}  // namespace tavrin
