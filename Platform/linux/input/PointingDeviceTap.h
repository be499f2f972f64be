#pragma once

#include <linux/input.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "Platform/EventRecord.h"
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
// then, so that no output keeps a button the hand has released.
//
// Input thread only, with the delivery lock held. A frame allocates nothing.
class PointingDeviceTap {
 public:
  static constexpr std::size_t kMaxSlots = 16;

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
  };

  void readEvent(const input_event& event);
  void deliverTouches(TapDelivery& delivery, bool endAll);
  void deliverPressure(TapDelivery& delivery, bool released);
  void handleButton(unsigned code, int value, TapDelivery& delivery);
  void deliverMotion(TapDelivery& delivery);
  void append(EvdevSink* sink, unsigned code, int value);
  void flush();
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

  std::array<Slot, kMaxSlots> slots_{};
  std::size_t currentSlot_ = 0;
  bool touchesChanged_ = false;
  bool pointerMoved_ = false;
  std::array<bool, 3> physicalDown_{};  // left, right, middle
  std::array<Held, 3> held_{};
  std::int64_t pressureStage_ = 0;
  int lastPressure_ = 0;
  double lastTimestamp_ = 0;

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
};

}  // namespace tavrin::linux_os
