#pragma once

#include <linux/input.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

struct libevdev;

namespace tavrin::linux_os {

// Keeps a device's uinput clone in the device's own multitouch state. The kernel drops a value
// equal to the last one it passed for that slot, and it does so for each device against that
// device's own last value: a touch that begins where its slot's last touch ended arrives from
// the device with its tracking id alone, and the clone, whose slot holds something else (a fresh
// clone holds zeros), would report it at the wrong place with the wrong pressure. So the mirror
// models both sides, the device's slots as its events say and the clone's as written, and ends
// every frame with the values in which the clone's touched slots still differ. The clone also
// starts from the device's state: every slot, the absolute axes and the keys held.
//
// Up to 64 slots, the most the kernel's multitouch protocol gives a device. Input thread only; a
// frame allocates nothing beyond the output's reserved room.
class CloneMirror {
 public:
  static constexpr std::size_t kMaxSlots = 64;

  explicit CloneMirror(const libevdev& device);

  // The events (no SYN_REPORT) that bring a fresh clone to the device's present state; nothing
  // when it is there already.
  void start(const libevdev& device, std::vector<input_event>& out);
  // One event of the device's frame on its way to the clone, with the slot switch the clone needs
  // first when its current slot is another one.
  void pass(const input_event& event, std::vector<input_event>& out) {
    if (event.type != EV_ABS || slotCount_ == 0 || passSlotValue(event, out)) out.push_back(event);
  }
  // Before the frame's SYN_REPORT: the values in which the slots the frame named still differ.
  void finishFrame(std::vector<input_event>& out);
  // A value the tap writes to the clone of its own, in the clone's slot `slot`.
  void writeToClone(std::size_t slot, unsigned code, int value, std::vector<input_event>& out);
  // Ends the slot's touch on the clone and keeps the rest of that touch from it; the device's
  // next touch in the slot shows again.
  void hide(std::size_t slot, std::vector<input_event>& out);
  std::size_t hiddenCount() const {
    return static_cast<std::size_t>(__builtin_popcountll(hidden_));
  }
  // The device's touch in the slot ends, but the clone keeps showing it until `endHeld`.
  void holdEnd(std::size_t slot);
  bool holdsEnds() const { return held_ != 0; }
  // Ends every touch held so on the clone.
  void endHeld(std::vector<input_event>& out);
  // Touches the clone shows.
  std::size_t cloneTouchCount() const;

  std::size_t slotCount() const { return slotCount_; }
  bool hasAxis(unsigned code) const;
  int deviceValue(std::size_t slot, unsigned code) const;
  int cloneValue(std::size_t slot, unsigned code) const;

 private:
  static constexpr unsigned kFirstAxis = ABS_MT_TOUCH_MAJOR;
  static constexpr std::size_t kAxes = ABS_MT_TOOL_Y - ABS_MT_TOUCH_MAJOR + 1;
  using Slots = std::array<std::array<int, kAxes>, kMaxSlots>;

  static bool isSlotAxis(unsigned code) { return code >= kFirstAxis && code < kFirstAxis + kAxes; }
  // An absolute value of a device with slots, before it goes on: false when the clone keeps it
  // from the clone.
  bool passSlotValue(const input_event& event, std::vector<input_event>& out);
  void selectCloneSlot(std::size_t slot, std::vector<input_event>& out);
  void bringSlot(std::size_t slot, std::vector<input_event>& out);

  std::size_t slotCount_ = 0;
  std::array<bool, kAxes> axes_{};                 // the slot axes the device has
  std::array<std::uint8_t, kAxes> presentAxes_{};  // their indexes, in order
  std::size_t presentAxisCount_ = 0;
  std::size_t deviceSlot_ = 0;
  std::size_t cloneSlot_ = 0;
  std::uint64_t namedSlots_ = 0;  // of the frame being passed
  std::uint64_t hidden_ = 0;
  std::uint64_t held_ = 0;  // slots whose device touch ended and whose clone touch stays
  // Slots in which the clone may hold a value the device does not: only what the mirror wrote of
  // its own or kept from the clone makes them differ, so a frame of passed values compares none.
  std::uint64_t differing_ = 0;
  // Last, after what every frame uses: 3 KB each, of which a frame touches its slots' rows.
  Slots device_{};
  Slots clone_{};
};

}  // namespace tavrin::linux_os
