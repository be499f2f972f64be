#pragma once

#include <linux/input.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "Platform/EventRecord.h"
#include "Platform/linux/input/CloneMirror.h"
#include "Platform/linux/input/EvdevSink.h"
#include "Platform/linux/input/TapDelivery.h"
#include "Platform/linux/input/TappedDevice.h"

namespace tavrin::linux_os {

// One grabbed pointing device and its clone. Each frame of the device (the events up to a
// SYN_REPORT) becomes the engine's events — a gesture event carrying the touches (touchpads), a
// pressure event (clickpads that report contact pressure), the presses and releases, a move or a
// drag — which pass the taps; then the frame goes to the clone. Motion, touches and scrolling
// always go on unchanged: only a button event can be withheld or changed. A changed button is sent
// by the clone when the clone has it, otherwise by the virtual pointer (a clickpad has no middle
// button). Whatever a press was turned into is what its release lets go, whatever the taps answer
// then, so that no output keeps a button the hand has released. The clone keeps the device's own
// multitouch state, whatever the kernel left out (see CloneMirror).
//
// The desktop's tap-to-click reads the clone too, and would make a click of its own from a tap
// the taps take: a three-finger tap (libinput's middle click), or a three-finger click whose
// button the taps withheld, which the desktop sees as fingers landing and lifting. The desktop
// commits to such a tap as soon as the first of the three fingers lifts, and the taps know
// only when the last one has. So while three fingers that landed less than the desktop's tap
// time ago, and have not slid, lift, the clone keeps showing the lifted ones, until the last
// lifts (or the hand does what a tap does not: slides, clicks, lands another finger, lingers).
// If the taps answered that last lift with a click of their own, the clone first shows a fourth
// finger beside the three for one frame, which ends the desktop's tap (libinput goes "dead" on a
// fourth finger) and nothing else; then every finger lifts. Otherwise the fingers lift as they
// were, and the desktop has its tap. A taken three-finger click shows the fourth finger at once.
//
// While a press the taps took from a touchpad is held (a three-finger click become a middle
// press), the clone shows the desktop the first finger alone, as if the others had lifted, and
// counts one finger in its tool keys: the desktop moves the pointer with it, where three moving
// fingers would be its swipe gesture. The hidden touches come back only as new touches.
//
// Input thread only, with the delivery lock held. A frame allocates nothing.
class PointingDeviceTap {
 public:
  static constexpr std::size_t kMaxSlots = CloneMirror::kMaxSlots;

  PointingDeviceTap(TappedDevice& device, std::unique_ptr<EvdevSink> clone);
  ~PointingDeviceTap();  // lets go of what it holds; the clone goes with it
  PointingDeviceTap(const PointingDeviceTap&) = delete;
  PointingDeviceTap& operator=(const PointingDeviceTap&) = delete;

  void processFrame(const input_event* events, std::size_t count, TapDelivery& delivery);
  // The device leaves or is released: the taps see every touch end, the pressure fall and every
  // held button come up, and every output lets go of what this device made it hold.
  void endEverything(TapDelivery& delivery);

  TappedDevice& device() { return device_; }
  EvdevSink& clone() { return *clone_; }
  bool isTouchpad() const { return touchpad_; }

  // No button held and no finger down, as the device's state says: the moment it may be grabbed.
  static bool isIdle(const libevdev& device);

 private:
  struct Slot {
    int trackingId = -1;
    int x = 0;
    int y = 0;
    int pressure = 0;
    int landingX = 0;
    int landingY = 0;
    bool began = false;
    bool moved = false;
    bool ended = false;
  };
  // Which output button a physical press became; none when it was withheld.
  struct Held {
    EvdevSink* sink = nullptr;
    unsigned code = 0;
  };
  struct AxisRange {
    int minimum = 0;
    int maximum = 1;
    double unitsPerMillimetre = 1;
  };

  void readEvent(const input_event& event);
  // The touches down before this frame (none that began in it), or -1 when one slid from where
  // it landed; `ending` becomes true when one ends in this frame.
  int stillTouches(bool& ending) const;
  // Three fingers the desktop may still take for a tap, one of which lifts now (or is `ending`).
  bool looksLikeDesktopTap(bool ending) const;
  // Before the frame goes to the clone: holds back the lifts of three fingers the desktop may
  // take for a tap until the last one lifts, then shows the desktop a fourth finger first when
  // the taps answered with a click of their own. The fourth finger's slot, or slotCount().
  std::size_t answerDesktopTap(TapDelivery& delivery);
  // Writes a frame in which a fourth finger lands on the clone; its slot, or slotCount() when
  // there is no room.
  std::size_t landFourthFinger();
  // A press the taps took is held: the clone shows the first finger alone.
  void showOneFinger();
  // The clone's BTN_TOUCH and tool keys, for the fingers it shows.
  void syncToolKeys();
  bool clonesOwnCount() const { return mirror_.hiddenCount() > 0 || mirror_.holdsEnds(); }
  void deliverTouches(TapDelivery& delivery, bool endAll);
  void deliverPressure(TapDelivery& delivery, bool released);
  void handleButton(unsigned code, int value, TapDelivery& delivery);
  void deliverMotion(TapDelivery& delivery);
  void append(EvdevSink* sink, unsigned code, int value);
  void flush();
  // The frame's events that the clone shows as they came.
  void passToClone(const input_event* events, std::size_t count);
  platform::EventRecord makeEvent(platform::EventType type) const;
  int pressedButtonMask() const;

  TappedDevice& device_;
  std::unique_ptr<EvdevSink> clone_;
  EvdevSink* virtualPointer_ = nullptr;  // of the frame being handled
  bool touchpad_ = false;
  bool reportsPressure_ = false;
  AxisRange xRange_;
  AxisRange yRange_;
  int pressureMax_ = 255;
  platform::DeviceSize sizePoints_{};

  // The device's slots, of the kMaxSlots.
  std::span<Slot> slots() { return {slots_.data(), mirror_.slotCount()}; }
  std::span<const Slot> slots() const { return {slots_.data(), mirror_.slotCount()}; }
  std::size_t currentSlot_ = 0;
  std::uint64_t flaggedSlots_ = 0;  // slots whose began, moved or ended this frame may be set
  static_assert(kMaxSlots <= 64);
  bool touchesChanged_ = false;
  bool touchEnded_ = false;     // in this frame
  bool toolKeysOwned_ = false;  // the clone's finger count was the tap's in the last frame
  bool pressTaken_ = false;  // in this frame: a press went elsewhere than the clone's same button
  bool pointerMoved_ = false;
  std::array<bool, 3> physicalDown_{};  // left, right, middle
  std::array<Held, 3> held_{};
  std::int64_t pressureStage_ = 0;
  int lastPressure_ = 0;
  double lastTimestamp_ = 0;
  double lastLandingTimestamp_ = 0;
  int trackingIdMax_ = 65535;

  // The frame being handled: button changes in order, and what goes to the two outputs.
  struct ButtonChange {
    unsigned code;
    int value;
  };
  std::array<ButtonChange, 8> buttonChanges_{};
  std::size_t buttonChangeCount_ = 0;
  std::vector<input_event> cloneFrame_;
  std::array<input_event, 8> pointerFrame_{};
  std::size_t pointerFrameCount_ = 0;

  // Last, after what every frame uses: the slots (2 KB) and the mirror's rows of every slot (6
  // KB), of which a frame touches its own slots'.
  std::array<Slot, kMaxSlots> slots_{};
  CloneMirror mirror_;
};

}  // namespace tavrin::linux_os
