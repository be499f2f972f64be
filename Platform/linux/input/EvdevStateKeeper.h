#pragma once

#include <linux/input.h>

#include <array>
#include <bitset>
#include <cstdint>
#include <mutex>
#include <vector>

struct libevdev;

namespace tavrin::linux_os {

// Keeps a device's libevdev handle in step with the events read from it, as libevdev's own
// reading would: events of codes the device lacks and tracking ids that neither begin nor end a
// touch are dropped, a slot out of range is the last one. libevdev's setters cost a few hundred
// instructions an event; here an event costs a bit test and a store, and the absolute values
// reach the handle once a frame (`commit`, at SYN_REPORT), before the frame's observers look at
// the handle. Keys, LEDs and switches, which change seldom, reach it at once.
//
// The reader thread alone uses it, as it alone reads the device and writes the handle. Others
// read the handle too (the event services, when a grab starts from another thread, take their
// clone and their tap's first state from it): every write here holds the device's state mutex,
// a frame's absolute values in one hold, so that a reader holding it sees whole frames. The
// mutex is never held beyond the write: the frame's observers take the services' lock, under
// which the services take this one.
class EvdevStateKeeper {
 public:
  // Takes the handle's supported codes, slots and values as they are now; `stateMutex` is the one
  // the handle's other readers hold.
  EvdevStateKeeper(libevdev& evdev, std::mutex& stateMutex);

  // The event's effect on the device's state; false when libevdev's reading would drop it.
  bool apply(input_event& event);
  // Brings the handle up to every event applied; takes no lock when that changes nothing.
  void commit();
  // One step of libevdev's resync after a SYN_DROPPED (`libevdev_next_event` with `flags`), which
  // writes the kernel's state into the handle; once it has no more events to give the keeper
  // takes the handle's values again.
  int nextSyncEvent(unsigned flags, input_event& event);
  // Takes the handle's values again, after something else changed them.
  void reload();

 private:
  static constexpr unsigned kFirstSlotCode = ABS_MT_TOUCH_MAJOR;
  static constexpr unsigned kSlotCodes = ABS_MT_TOOL_Y - kFirstSlotCode + 1;
  using CodeMask = std::uint16_t;
  static_assert(kSlotCodes <= 16);

  struct Slot {
    std::array<std::int32_t, kSlotCodes> values{};
    CodeMask pending = 0;  // values not yet in the handle
  };

  bool supports(const input_event& event) const {
    return event.type < EV_CNT && event.code < KEY_CNT && supported_[event.type][event.code];
  }
  std::int32_t trackingId(int slot) const {
    return slots_[static_cast<std::size_t>(slot)].values[ABS_MT_TRACKING_ID - kFirstSlotCode];
  }
  void setAbsoluteValue(unsigned code, std::int32_t value);

  libevdev& evdev_;
  std::mutex& stateMutex_;
  int slotCount_ = -1;  // libevdev's: -1 for a device without slots
  int currentSlot_ = -1;
  int committedSlot_ = -1;
  std::vector<Slot> slots_;
  std::vector<std::uint16_t> pendingSlots_;  // the slots with pending values, each once
  std::array<std::int32_t, ABS_CNT> absolute_{};
  std::uint64_t pendingAbsolute_ = 0;  // one bit a code
  // Last: 3 KB of which a frame reads the few types' rows it has.
  std::array<std::bitset<KEY_CNT>, EV_CNT> supported_{};
  static_assert(ABS_CNT <= 64);
};

}  // namespace tavrin::linux_os
