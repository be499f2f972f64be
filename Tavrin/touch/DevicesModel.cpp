/*
 * Maintains the list of touch devices and the flags derived from it. A change takes writeMutex_,
 * then mutex_ for the edit, the generation_ bump and the new flag values, and publishes those
 * values once mutex_ is released but with writeMutex_ still held. Observers can therefore call the
 * reading methods without deadlock. Lookups scan the list under mutex_, or skip the lock when
 * generation_ shows that a reader's cached answer still holds.
 */
#include "Tavrin/touch/DevicesModel.h"

#include <algorithm>
#include <cctype>

#include "Tavrin/touch/MacModel.h"

namespace tavrin {
namespace {

// No model name counts as no built-in trackpad. The match ignores case, so "MacBookPro" passes as
// "macbookpro".
bool containsBook(const std::optional<std::string>& modelName) {
  if (!modelName) return false;
  std::string lower = *modelName;
  // std::tolower is undefined for negative values other than EOF, hence the unsigned char
  // parameter.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower.find("book") != std::string::npos;
}

// Removing one match is enough: the add methods keep locations and ids unique and allow a single
// internal trackpad.
template <class Predicate>
bool eraseFirst(std::vector<Device>& devices, Predicate matches) {
  auto found = std::find_if(devices.begin(), devices.end(), matches);
  if (found == devices.end()) return false;
  devices.erase(found);
  return true;
}

}  // namespace

DevicesModel::DevicesModel() : DevicesModel(MacModel::modelName()) {}

DevicesModel::DevicesModel(const std::optional<std::string>& modelName)
    : hasBuiltInTrackpad_(containsBook(modelName)) {}

std::vector<Device> DevicesModel::devices() const {
  std::lock_guard lock(mutex_);
  return devices_;
}

bool DevicesModel::magicMouseExists() const {
  std::lock_guard lock(mutex_);
  return magicMouseExists_;
}

void DevicesModel::addHidDevice(std::uint64_t locationId, DeviceType type) {
  std::lock_guard write(writeMutex_);
  FlagValues values;
  {
    std::lock_guard lock(mutex_);
    const auto atLocation = [&](const Device& d) { return d.locationId == locationId; };
    if (std::any_of(devices_.begin(), devices_.end(), atLocation)) return;
    const auto internal = [](const Device& d) { return isInternalTrackpad(d.type); };
    if (isInternalTrackpad(type) && std::any_of(devices_.begin(), devices_.end(), internal)) {
      return;
    }
    const std::uint64_t deviceId = multitouchIdForLocation(locationId, type);
    // The location was checked above; this keeps ids unique as well.
    eraseFirst(devices_, [&](const Device& d) { return d.deviceId == deviceId; });
    devices_.push_back(Device{deviceId, locationId, type});
    generation_.fetch_add(1, std::memory_order_release);
    values = refreshLocked();
  }
  publish(values);
}

void DevicesModel::addMultitouchDevice(std::uint64_t deviceId, DeviceType type) {
  std::lock_guard write(writeMutex_);
  FlagValues values;
  {
    std::lock_guard lock(mutex_);
    const auto sameId = [&](const Device& d) { return d.deviceId == deviceId; };
    if (std::any_of(devices_.begin(), devices_.end(), sameId)) return;
    if (isInternalTrackpad(type)) {
      // The recorded internal trackpad may sit at another location, so it is removed separately
      // from the device matched by location below; one call can drop two records.
      eraseFirst(devices_, [](const Device& d) { return isInternalTrackpad(d.type); });
    }
    // Strips the kind byte: id 0x0300000014200000 gives location 0x14200000.
    const std::uint64_t locationId = locationIdForMultitouchId(deviceId);
    eraseFirst(devices_, [&](const Device& d) { return d.locationId == locationId; });
    devices_.push_back(Device{deviceId, locationId, type});
    generation_.fetch_add(1, std::memory_order_release);
    values = refreshLocked();
  }
  publish(values);
}

std::optional<DeviceType> DevicesModel::removeDevice(std::uint64_t locationId) {
  std::lock_guard write(writeMutex_);
  FlagValues values;
  DeviceType removed;
  {
    std::lock_guard lock(mutex_);
    auto found = std::find_if(devices_.begin(), devices_.end(),
                              [&](const Device& d) { return d.locationId == locationId; });
    if (found == devices_.end()) return std::nullopt;
    removed = found->type;
    devices_.erase(found);
    generation_.fetch_add(1, std::memory_order_release);
    values = refreshLocked();
  }
  publish(values);
  return removed;
}

std::optional<DeviceType> DevicesModel::typeForLocation(std::uint64_t locationId) const {
  std::lock_guard lock(mutex_);
  for (const Device& device : devices_) {
    if (device.locationId == locationId) return device.type;
  }
  return std::nullopt;
}

[[gnu::hot]] std::optional<DeviceType> DevicesModel::typeForLocation(std::uint64_t locationId,
                                                                     TypeLookup& last) const {
  // Acquire: a reader that sees the generation of a change also sees the change itself.
  if (last.locationId == locationId &&
      last.generation == generation_.load(std::memory_order_acquire)) {
    // A cached none is reused too. The check on last takes no lock, so each concurrent reader
    // needs its own.
    return last.type;
  }
  std::lock_guard lock(mutex_);
  // Taken under mutex_, so it belongs to the very list searched below; relaxed is enough because
  // the mutex orders it with the writers.
  last.generation = generation_.load(std::memory_order_relaxed);
  last.locationId = locationId;
  last.type = std::nullopt;
  for (const Device& device : devices_) {
    if (device.locationId == locationId) {
      last.type = device.type;
      break;
    }
  }
  return last.type;
}

// generation_ stays as it is, since the devices do not change and cached types remain right.
void DevicesModel::refreshFlags() {
  std::lock_guard write(writeMutex_);
  FlagValues values;
  {
    std::lock_guard lock(mutex_);
    values = refreshLocked();
  }
  publish(values);
}

DevicesModel::FlagValues DevicesModel::refreshLocked() {
  bool mouse = false;
  // Starting from the model name's answer keeps the trackpad flag set on a machine with a built-in
  // trackpad even while the list is empty.
  bool trackpad = hasBuiltInTrackpad_;
  bool force = false;
  for (const Device& device : devices_) {
    mouse = mouse || isMouse(device.type);
    trackpad = trackpad || isTrackpad(device.type);
    force = force || isForce(device.type);
  }
  magicMouseExists_ = mouse;
  return FlagValues{trackpad, force};
}

void DevicesModel::publish(FlagValues values) {
  // Published first, so an observer of this flag that looks at the force flag can still see its
  // previous value.
  trackpadConnected_.set(values.trackpad);
  forceTouchConnected_.set(values.force);
}

}  // namespace tavrin
