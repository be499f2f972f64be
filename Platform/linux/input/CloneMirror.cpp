/*
 * Tracks what each multitouch slot holds on the device (device_) and on its clone (clone_), and
 * emits the events that bring the two together. start() runs first and copies the present state;
 * then each event of a frame goes through passSlotValue(), and finishFrame() adds what is still
 * missing in the slots the frame named. Bit n of the 64-bit masks stands for slot n: differing_
 * limits the comparing, while hidden_ and held_ exempt slots from it.
 */
#include "Platform/linux/input/CloneMirror.h"

#include <libevdev/libevdev.h>

#include <algorithm>

namespace tavrin::linux_os {
namespace {

input_event absEvent(unsigned code, int value) {
  return {.time = {}, .type = EV_ABS, .code = static_cast<__u16>(code), .value = value};
}

}  // namespace

CloneMirror::CloneMirror(const libevdev& device) {
  // libevdev gives -1 for a device without slots, which becomes 0 here. The upper limit keeps
  // every slot within the arrays and the 64-bit masks.
  slotCount_ = static_cast<std::size_t>(
      std::clamp(libevdev_get_num_slots(&device), 0, static_cast<int>(kMaxSlots)));
  for (std::size_t axis = 0; axis < kAxes; ++axis) {
    axes_[axis] = libevdev_has_event_code(&device, EV_ABS, kFirstAxis + axis) != 0;
    if (axes_[axis]) presentAxes_[presentAxisCount_++] = static_cast<std::uint8_t>(axis);
  }
  // A new uinput device's slots: no touch, every value zero, slot 0 current.
  for (auto& slot : clone_) slot[ABS_MT_TRACKING_ID - kFirstAxis] = -1;
  device_ = clone_;
}

bool CloneMirror::hasAxis(unsigned code) const {
  return isSlotAxis(code) && axes_[code - kFirstAxis];
}

// at() checks the slot, but the code must already be a slot axis, since it is used as an index
// unchecked.
int CloneMirror::deviceValue(std::size_t slot, unsigned code) const {
  return device_.at(slot)[code - kFirstAxis];
}

int CloneMirror::cloneValue(std::size_t slot, unsigned code) const {
  return clone_.at(slot)[code - kFirstAxis];
}

void CloneMirror::start(const libevdev& device, std::vector<input_event>& out) {
  // The clone was made with the device's absolute axes, values included; the slots and the keys
  // are what it lacks.
  for (unsigned code = 0; code < KEY_CNT; ++code) {
    if (libevdev_has_event_code(&device, EV_KEY, code) &&
        libevdev_get_event_value(&device, EV_KEY, code) != 0) {
      out.push_back({.time = {}, .type = EV_KEY, .code = static_cast<__u16>(code), .value = 1});
    }
  }
  if (slotCount_ == 0) return;
  // The kernel sends ABS_MT_SLOT only when the slot changes, so the first frame may rely on a slot
  // chosen earlier.
  deviceSlot_ = static_cast<std::size_t>(std::max(libevdev_get_current_slot(&device), 0));
  for (std::size_t slot = 0; slot < slotCount_; ++slot) {
    // Marked in advance; bringSlot() clears the bit once the slot's values agree.
    differing_ |= std::uint64_t{1} << slot;
    for (std::size_t axis = 0; axis < kAxes; ++axis) {
      if (!axes_[axis]) continue;
      device_[slot][axis] = libevdev_get_slot_value(&device, static_cast<unsigned>(slot),
                                                    kFirstAxis + static_cast<unsigned>(axis));
    }
    bringSlot(slot, out);
  }
}

[[gnu::hot]] bool CloneMirror::passSlotValue(const input_event& event,
                                             std::vector<input_event>& out) {
  if (event.code == ABS_MT_SLOT) {
    deviceSlot_ = static_cast<std::size_t>(std::max(event.value, 0));
    // The caller forwards this event, so the clone's current slot moves along with the device's.
    cloneSlot_ = deviceSlot_;
    if (deviceSlot_ < slotCount_) namedSlots_ |= std::uint64_t{1} << deviceSlot_;
    return true;
  }
  if (!isSlotAxis(event.code) || deviceSlot_ >= slotCount_) return true;
  const std::uint64_t bit = std::uint64_t{1} << deviceSlot_;
  device_[deviceSlot_][event.code - kFirstAxis] = event.value;
  // The end of a held touch is recorded for the device only; the clone keeps its tracking id until
  // endHeld().
  if ((held_ & bit) != 0 && event.code == ABS_MT_TRACKING_ID && event.value < 0) {
    differing_ |= bit;
    return false;
  }
  if ((hidden_ & bit) != 0) {
    differing_ |= bit;
    // The hidden touch ends (the clone's has already), or another one begins in its place.
    if (event.code != ABS_MT_TRACKING_ID) return false;
    // A new tracking id shows the slot again. Values dropped while it was hidden are made up by
    // finishFrame(), as the slot is marked both differing and named.
    hidden_ &= ~bit;
    if (event.value < 0) return false;
  }
  namedSlots_ |= bit;
  // Writes of the mirror's own may have left the clone in another slot. If the device stays in
  // slot 2 while the clone is in 0, a switch to 2 goes out before the value.
  selectCloneSlot(deviceSlot_, out);
  clone_[deviceSlot_][event.code - kFirstAxis] = event.value;
  return true;
}

void CloneMirror::holdEnd(std::size_t slot) {
  if (slot < slotCount_) held_ |= std::uint64_t{1} << slot;
}

void CloneMirror::endHeld(std::vector<input_event>& out) {
  const std::uint64_t held = held_;
  // Cleared so that bringSlot() no longer skips these slots in later frames.
  held_ = 0;
  for (std::uint64_t slots = held; slots != 0; slots &= slots - 1) {
    const auto slot = static_cast<std::size_t>(__builtin_ctzll(slots));
    writeToClone(slot, ABS_MT_TRACKING_ID, -1, out);
  }
}

// The end is written before the bit is set, and from then on passSlotValue() drops the slot's
// values until a tracking id arrives.
void CloneMirror::hide(std::size_t slot, std::vector<input_event>& out) {
  if (slot >= slotCount_) return;
  writeToClone(slot, ABS_MT_TRACKING_ID, -1, out);
  hidden_ |= std::uint64_t{1} << slot;
}

std::size_t CloneMirror::cloneTouchCount() const {
  std::size_t count = 0;
  for (std::size_t slot = 0; slot < slotCount_; ++slot) {
    count += clone_[slot][ABS_MT_TRACKING_ID - kFirstAxis] >= 0 ? 1 : 0;
  }
  return count;
}

void CloneMirror::finishFrame(std::vector<input_event>& out) {
  // Each round takes the lowest set bit and clears it: for slots 1 and 5 the mask 0b100010 gives
  // 1, then 5. A differing slot that the frame did not name waits for a later one.
  for (std::uint64_t named = namedSlots_ & differing_; named != 0; named &= named - 1) {
    bringSlot(static_cast<std::size_t>(__builtin_ctzll(named)), out);
  }
  namedSlots_ = 0;
}

void CloneMirror::writeToClone(std::size_t slot, unsigned code, int value,
                               std::vector<input_event>& out) {
  if (slot >= slotCount_ || !hasAxis(code)) return;
  selectCloneSlot(slot, out);
  out.push_back(absEvent(code, value));
  // The device's next frame that names the slot brings it back.
  clone_[slot][code - kFirstAxis] = value;
  differing_ |= std::uint64_t{1} << slot;
}

void CloneMirror::selectCloneSlot(std::size_t slot, std::vector<input_event>& out) {
  if (cloneSlot_ == slot) return;
  out.push_back(absEvent(ABS_MT_SLOT, static_cast<int>(slot)));
  cloneSlot_ = slot;
}

void CloneMirror::bringSlot(std::size_t slot, std::vector<input_event>& out) {
  const std::uint64_t bit = std::uint64_t{1} << slot;
  // Bringing a hidden or held slot up to date would undo the difference kept on purpose, so its
  // differing bit stays set too.
  if (((hidden_ | held_) & bit) != 0) return;
  for (std::size_t i = 0; i < presentAxisCount_; ++i) {
    const std::size_t axis = presentAxes_[i];
    if (device_[slot][axis] == clone_[slot][axis]) continue;
    // Reached only for a value that differs, so a slot already in agreement causes no switch.
    selectCloneSlot(slot, out);
    out.push_back(absEvent(kFirstAxis + static_cast<unsigned>(axis), device_[slot][axis]));
    clone_[slot][axis] = device_[slot][axis];
  }
  differing_ &= ~bit;
}

}  // namespace tavrin::linux_os
