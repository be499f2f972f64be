#pragma once

#include <linux/input.h>

#include <array>
#include <cstdint>
#include <span>

#include "Platform/MTTouch.h"
#include "Platform/linux/input/ContactScaleTable.h"
#include "Platform/linux/input/EvdevDeviceInfo.h"

namespace tavrin::linux_os {

// Turns one device's evdev event stream (multitouch protocol B, or protocol A: contacts separated
// by SYN_MT_REPORT without slots, given slots by nearest position as the kernel's own slot
// assignment would) into contact frames: at every
// SYN_REPORT the contacts on the surface, as the multitouch framework's 96-byte records. Pure: it
// is fed events and the device's description and does no I/O, so the reader thread, recordings,
// tests and fuzzers drive it alike. Steady-state frames allocate nothing.
//
// The record of a contact:
// - `pathIndex`: `pathIndexBase` + the kernel's tracking id (low 16 bits), unique while the
//   contact lives and different between devices that got different bases; a finger the device
//   only counts (BTN_TOOL_*TAP above its slots) gets `pathIndexBase` + 0x10000 + a serial.
// - `stage`: kStageMakeTouch in the frame a tracking id appears, kStageTouching while it stays,
//   kStageOutOfRange once in the frame it goes (tracking id -1, a new id in the same slot, or
//   the device's end). The ending record repeats the contact's last position.
// - `timestamp`: the time of the contact's first frame; the frame's time is `frameTimestamp()`.
// - `normalizedVector.position`: 0-1 over the axis range, y = 0 at the edge nearest the user;
//   `.velocity`: normalized units per second, from successive frames, smoothed (half of each
//   new step) so that a resting finger's sensor noise stays slow.
// - `absoluteVector.position`: millimetres from the left and the near edge, by the axis
//   resolution; a device without one is taken as 100 mm wide with square units.
// - `zTotal`: 0.4 at the device's lightest counting pressure (`ContactScale`), in proportion
//   above and below; 1 on devices without a pressure axis. `zPressure`: the pressure's share of
//   its range.
// - `majorAxis`, `minorAxis`: millimetres, by the device's `ContactScale`; 0 without those axes;
//   minor = major without a minor axis.
// - `angle`: the orientation's share of its positive range times pi/2.
//
// SYN_DROPPED: the events up to the next SYN_REPORT are discarded, as the kernel asks. A reader
// that can ask the kernel (libevdev's sync) calls `acceptKernelState()` after the SYN_DROPPED and
// then feeds the sync events; they bring the slots to the kernel's state, ending and beginning
// contacts as the kernel's tracking ids say, so that no contact is invented or lost.
class EvdevContactAssembler {
 public:
  static constexpr std::size_t kMaxSlots = 32;
  static constexpr std::size_t kMaxHiddenContacts = 5;
  static constexpr std::size_t kMaxContacts = kMaxSlots + kMaxHiddenContacts;

  static constexpr platform::MTPathStage kStageMakeTouch = 3;
  static constexpr platform::MTPathStage kStageTouching = 4;
  static constexpr platform::MTPathStage kStageOutOfRange = 7;

  // The slots start empty; the description's current values give the current slot
  // (`info.axes[ABS_MT_SLOT].value`) and the pointer emulation's ABS_X and ABS_Y, which is what a
  // recording's header tells reliably (its multitouch axes' values are stale: the kernel keeps
  // those per slot). `seedSlot` sets the kernel's slot state of an opened device. A contact that
  // begins in a slot whose position was never seen (a recording's first frames: the kernel does
  // not repeat unchanged values) is placed where the pointer emulation is, else at the centre
  // of the known contacts, else in the middle of the surface.
  EvdevContactAssembler(const EvdevDeviceInfo& info, std::int32_t pathIndexBase,
                        const ContactScale& scale);
  // With the built-in table's scale for the device.
  EvdevContactAssembler(const EvdevDeviceInfo& info, std::int32_t pathIndexBase)
      : EvdevContactAssembler(info, pathIndexBase, ContactScaleTable::builtIn().scaleFor(info)) {}

  // The value of a multitouch axis of one slot before the first event (from EVIOCGMTSLOTS).
  void seedSlot(int slot, unsigned code, std::int32_t value);

  struct Surface {
    float width = 0;  // millimetres
    float height = 0;
  };
  // The surface an assembler for this device reports.
  static Surface surfaceOf(const EvdevDeviceInfo& info);

  // One event. True when it completed a frame with at least one contact: `frame()` holds it
  // until the next call.
  bool process(const input_event& event);
  // Whether anyone takes the frames that follow (all, unless told otherwise). A frame nobody
  // takes only moves the contacts on (their lives, positions and velocities), without records:
  // `process` then completes none, and the next frame taken is as it would have been.
  void setFramesTaken(bool taken) { framesTaken_ = taken; }
  // After a SYN_DROPPED: the events that follow describe the kernel's state (libevdev's sync).
  void acceptKernelState();
  // The device is gone: every contact ends. True when there was one; `frame()` holds the ends.
  bool endAll(double timestamp);

  std::span<const platform::MTTouch> frame() const { return {records_.data(), recordCount_}; }
  double frameTimestamp() const { return frameTimestamp_; }
  std::int32_t frameNumber() const { return frameNumber_; }
  // Contacts on the surface after the last frame.
  std::size_t liveContactCount() const;
  // Width and height of the surface in millimetres.
  float surfaceWidth() const { return surfaceWidth_; }
  float surfaceHeight() const { return surfaceHeight_; }
  bool hasPressure() const { return pressure_.present; }
  // Multitouch protocol A (no slots): contacts are given slots by nearest position.
  bool protocolA() const { return protocolA_; }
  const ContactScale& scale() const { return scale_; }
  // SYN_DROPPED events seen.
  std::uint32_t droppedCount() const { return droppedCount_; }

 private:
  // The index into `slots_` of the kernel's slot number (may be out of the slots' range).
  std::int64_t slotIndex(std::int32_t slot) const;
  struct Scale {
    bool present = false;
    float minimum = 0;
    float range = 1;
  };
  // The raw state of one slot, as the events leave it.
  struct Slot {
    std::int32_t trackingId = -1;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t pressure = 0;
    std::int32_t major = 0;
    std::int32_t minor = 0;
    std::int32_t orientation = 0;
    bool knownX = false;  // a value was seen or seeded
    bool knownY = false;
    bool restarted = false;    // its tracking id went -1 since the last frame
    std::uint8_t changed = 0;  // `Changed` bits: values that came since the last frame
  };
  // A record made in the last frame keeps what the values that did not change gave it: a
  // resting finger moves one or two values a frame.
  enum Changed : std::uint8_t {
    kPositionChanged = 1,
    kPressureChanged = 2,
    kSizeChanged = 4,
    kOrientationChanged = 8,
    kAllChanged = 15,
  };
  // A contact as the last frame reported it. Its record's normalized position and velocity move
  // with every frame; the rest of the record is made only for a frame that is taken, and after
  // one nobody took, from the slot as that frame left it (`lastSlot`) when the contact ends.
  struct Contact {
    bool live = false;
    bool recordMade = false;  // the record is the last frame's
    std::int32_t trackingId = -1;
    std::int32_t pathIndex = 0;
    double beginTime = 0;
    double lastTime = 0;
    platform::MTTouch record{};
    Slot lastSlot{};  // of the last frame, when nobody took it
  };

  // The reported contacts' sums whose means place the fingers that have no slot.
  struct CentreSums {
    float normalizedX = 0;
    float normalizedY = 0;
    float absoluteX = 0;
    float absoluteY = 0;
    float zTotal = 0;
    float zPressure = 0;
    float majorAxis = 0;
    float minorAxis = 0;
    void add(const platform::MTTouch& record);
    // A record with the means of `count` contacts (none: all zero).
    platform::MTTouch centre(int count) const;
  };

  void applyAbs(std::uint16_t code, std::int32_t value);
  // Where a contact's values go: the pending protocol A contact or the current slot.
  Slot& valuesSlot();
  // Protocol A: the frame's contacts, in the order they came, take the slots of the nearest
  // contacts of the last frame; the others get free slots and new tracking ids.
  void assignProtocolASlots();
  // Gives beginning contacts whose slot position was never seen the best position there is.
  void placeUnknownPositions();
  bool finishFrame(double timestamp);
  // The contact's normalized position and velocity after the slot's values at `timestamp`.
  void moveContact(Contact& contact, const Slot& slot, double timestamp, bool began);
  // The rest of the contact's record, from the values of its slot (`index`); of a record made
  // in the last frame, only what the `changed` values give.
  void makeRecord(Contact& contact, const Slot& slot, std::size_t index, bool began,
                  unsigned changed);
  void updateHiddenRecord(Contact& contact, const platform::MTTouch& centre, double timestamp,
                          bool began);
  void emitEnd(Contact& contact);
  void emitSlotEnd(std::size_t index);
  void emit(const platform::MTTouch& record);
  int toolFingerCount() const;

  bool protocolA_;
  int slotCount_;
  std::int32_t pathIndexBase_;
  ContactScale scale_;
  std::int32_t slotMinimum_;
  Scale x_, y_, pressure_, major_, minor_, orientation_;
  Scale pointerXScale_, pointerYScale_;
  std::int32_t pointerX_ = 0;  // ABS_X and ABS_Y, the pointer emulation
  std::int32_t pointerY_ = 0;
  float xPerMm_, yPerMm_, majorPerMm_, minorPerMm_;
  float lightPressure_;  // raw pressure for zTotal 0.4
  float surfaceWidth_, surfaceHeight_;

  // The state every frame touches comes first and the arrays follow, the slots and records a
  // frame uses at their heads: a frame's work stays within a few pages.
  std::size_t frameACount_ = 0;
  bool pendingAValues_ = false;  // a multitouch value came since the last SYN_MT_REPORT
  std::int32_t nextTrackingIdA_ = 0;
  // Bit i: slot i holds a tracking id, its contact is live, or it was restarted. A device has
  // many slots and a hand few fingers: a frame visits only these.
  static_assert(kMaxSlots <= 64);
  std::uint64_t slotsInUse_ = 0;
  std::size_t hiddenLive_ = 0;  // the first this many of `hidden_` are live
  std::uint16_t hiddenSerial_ = 0;
  int currentSlot_ = 0;
  std::uint32_t toolKeys_ = 0;  // bit n: the BTN_TOOL_* key for n + 1 fingers is down
  bool discarding_ = false;
  bool framesTaken_ = true;
  bool trackingChanged_ = false;  // a slot's tracking id came since the last frame
  std::uint32_t droppedCount_ = 0;
  std::size_t recordCount_ = 0;
  double frameTimestamp_ = 0;
  std::int32_t frameNumber_ = 0;

  // The last slot takes the values of slots the device does not have (`kNoSlot`).
  static constexpr int kNoSlot = static_cast<int>(kMaxSlots);
  std::array<Slot, kMaxSlots + 1> slots_{};
  std::array<platform::MTTouch, kMaxContacts> records_{};
  std::array<Contact, kMaxSlots> contacts_{};
  std::array<Contact, kMaxHiddenContacts> hidden_{};
  // Protocol A: the contact being described and the frame's contacts so far.
  Slot pendingA_{};
  std::array<Slot, kMaxSlots> frameA_{};
};

// An event's time in seconds.
inline double eventSeconds(const input_event& event) {
  return static_cast<double>(event.input_event_sec) +
         static_cast<double>(event.input_event_usec) * 1e-6;
}

}  // namespace tavrin::linux_os
