/*
 * Collects slot and axis values in arrays, with bit masks marking what changed, and writes only
 * the marked ones to the libevdev handle. Each event goes through apply, which may correct or
 * refuse it; commit then empties the masks under the state mutex. reload goes the other way: it
 * copies the slots out of the handle and drops whatever was pending.
 */
#include "Platform/linux/input/EvdevStateKeeper.h"

#include <libevdev/libevdev.h>

#include <cerrno>

#include "Platform/linux/input/EvdevHandleAccess.h"

namespace tavrin::linux_os {

EvdevStateKeeper::EvdevStateKeeper(libevdev& evdev, std::mutex& stateMutex)
    : evdev_(evdev), stateMutex_(stateMutex) {
  for (unsigned type = 0; type < EV_CNT; ++type) {
    if (libevdev_has_event_type(&evdev, type) != 1) continue;
    const int max = libevdev_event_type_get_max(type);
    // A type with no known maximum gives -1, which ends this loop at once; its row stays empty and
    // supports refuses its events.
    for (unsigned code = 0; code < KEY_CNT && static_cast<int>(code) <= max; ++code) {
      supported_[type][code] = libevdev_has_event_code(&evdev, type, code) == 1;
    }
  }
  slotCount_ = libevdev_get_num_slots(&evdev);
  slots_.resize(static_cast<std::size_t>(std::max(slotCount_, 0)));
  // A slot enters the list at most once between commits, so apply's push_back never has to
  // allocate.
  pendingSlots_.reserve(slots_.size());
  reload();
}

void EvdevStateKeeper::reload() {
  currentSlot_ = committedSlot_ = libevdev_get_current_slot(&evdev_);
  for (std::size_t slot = 0; slot < slots_.size(); ++slot) {
    slots_[slot].pending = 0;
    for (unsigned code = 0; code < kSlotCodes; ++code) {
      slots_[slot].values[code] =
          libevdev_get_slot_value(&evdev_, static_cast<unsigned>(slot), kFirstSlotCode + code);
    }
  }
  pendingSlots_.clear();
  // absolute_ needs no refill: it is read only where a pending bit is set, and apply stores value
  // and bit together.
  pendingAbsolute_ = 0;
}

[[gnu::hot]] bool EvdevStateKeeper::apply(input_event& event) {
  if (!supports(event)) return false;
  switch (event.type) {
    case EV_ABS: {
      const unsigned code = event.code;
      if (code == ABS_MT_SLOT && slotCount_ > 0) {
        // Corrected in the caller's event too: with 10 slots, both 12 and -1 become 9.
        if (event.value < 0 || event.value >= slotCount_) event.value = slotCount_ - 1;
        currentSlot_ = event.value;
        return true;
      }
      const bool slotted = code > ABS_MT_SLOT && code < kFirstSlotCode + kSlotCodes;
      if (slotted && slotCount_ > 0 && currentSlot_ >= 0) {
        // With id 7 in the slot, 9 is dropped and -1 accepted. The comparison sees values not yet
        // committed, so a touch's end and the next one's start can share a frame.
        if (code == ABS_MT_TRACKING_ID && (event.value != -1) == (trackingId(currentSlot_) != -1)) {
          return false;
        }
        Slot& slot = slots_[static_cast<std::size_t>(currentSlot_)];
        slot.values[code - kFirstSlotCode] = event.value;
        if (slot.pending == 0) pendingSlots_.push_back(static_cast<std::uint16_t>(currentSlot_));
        slot.pending = static_cast<CodeMask>(slot.pending | (1u << (code - kFirstSlotCode)));
        // libevdev's reading would also keep the value in the axis's description, where the
        // kernel keeps none for a slotted axis: nobody reads it there.
        return true;
      }
      absolute_[code] = event.value;
      pendingAbsolute_ |= std::uint64_t{1} << code;
      return true;
    }
    case EV_KEY:
    case EV_LED:
    case EV_SW: {
      std::lock_guard lock(stateMutex_);
      markHandleWritten(evdev_);
      libevdev_set_event_value(&evdev_, event.type, event.code, event.value);
      return true;
    }
    default:
      return true;
  }
}

[[gnu::hot]] void EvdevStateKeeper::commit() {
  // A plain mouse's frames (relative motion, keys written at once) have nothing to commit.
  if (pendingSlots_.empty() && pendingAbsolute_ == 0 && currentSlot_ == committedSlot_) return;
  std::lock_guard lock(stateMutex_);
  markHandleWritten(evdev_);
  for (const std::uint16_t index : pendingSlots_) {
    Slot& slot = slots_[index];
    // Each round clears the lowest set bit: a mask of 0b101 writes offsets 0 and 2, then stops.
    for (CodeMask pending = slot.pending; pending != 0; pending &= pending - 1) {
      const unsigned code = static_cast<unsigned>(__builtin_ctz(pending));
      libevdev_set_slot_value(&evdev_, index, kFirstSlotCode + code, slot.values[code]);
    }
    slot.pending = 0;
  }
  pendingSlots_.clear();
  if (currentSlot_ != committedSlot_) {
    // The slot setter moves the handle's current slot; the axis description holds its own copy,
    // which the next call updates.
    libevdev_set_slot_value(&evdev_, static_cast<unsigned>(currentSlot_), ABS_MT_SLOT,
                            currentSlot_);
    setAbsoluteValue(ABS_MT_SLOT, currentSlot_);
    committedSlot_ = currentSlot_;
  }
  for (std::uint64_t pending = pendingAbsolute_; pending != 0; pending &= pending - 1) {
    const unsigned code = static_cast<unsigned>(__builtin_ctzll(pending));
    setAbsoluteValue(code, absolute_[code]);
  }
  pendingAbsolute_ = 0;
}

int EvdevStateKeeper::nextSyncEvent(unsigned flags, input_event& event) {
  std::lock_guard lock(stateMutex_);
  markHandleWritten(evdev_);
  const int status = libevdev_next_event(&evdev_, flags, &event);
  // SYNC promises more events and EINTR only an interruption; any other status ends the resync.
  // reload takes no lock itself, so it can run under this one.
  if (status != LIBEVDEV_READ_STATUS_SYNC && status != -EINTR) reload();
  return status;
}

void EvdevStateKeeper::setAbsoluteValue(unsigned code, std::int32_t value) {
  const input_absinfo* current = libevdev_get_abs_info(&evdev_, code);
  if (current == nullptr) return;
  // libevdev replaces the whole description, so the range and resolution are copied along with the
  // new value.
  input_absinfo updated = *current;
  updated.value = value;
  libevdev_set_abs_info(&evdev_, code, &updated);
}

}  // namespace tavrin::linux_os
