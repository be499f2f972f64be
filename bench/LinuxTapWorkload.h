#pragma once

#include <linux/input.h>

#include <vector>

#include "Platform/linux/input/GrabGuard.h"
#include "Platform/linux/input/LinuxEventServices.h"
#include "tests/linuxtap/TapTestSupport.h"

namespace tavrin::bench {

// The Linux tap's frame path on recorded outputs: a clickpad's frames through the event services
// and a tap callback that makes a left press a middle one, as the three-finger click does. The
// outputs count what they are given and keep nothing, so only the tap is measured.
class LinuxTapWorkload {
 public:
  enum class Kind { threeFingersMoving, middleClickWithThreeFingers, mouseMotion };

  // With `ownTap` false, whoever takes the services makes the tap (the engine does).
  explicit LinuxTapWorkload(Kind kind, bool ownTap = true) : kind_(kind) {
    services_.deviceAdded(kind == Kind::mouseMotion ? mouse_ : pad_);
    if (ownTap) {
      const auto ref = services_.CGEventTapCreate({}, {}, {}, 0x2000007E, &callback, this);
      services_.CFRunLoopAddSourceToCurrentRunLoop(services_.CFMachPortCreateRunLoopSource(ref, 0));
    }
    for (int slot = 0; slot < 3; ++slot) {
      append(ABS_MT_SLOT, slot);
      append(ABS_MT_TRACKING_ID, 10 + slot);
      append(ABS_MT_POSITION_X, 300 * slot);
      append(ABS_MT_POSITION_Y, 100);
    }
    endFrame();
    run(0);
  }

  // One round: a few frames; returns the frames handled.
  int runRound() {
    for (int i = 0; i < 8; ++i) run(i);
    return 8;
  }
  linux_os::LinuxEventServices& services() { return services_; }

 private:
  // Rewrites the event in place and returns the same pointer, so no record is created here. Type
  // and button number change together for a press and its release; other types pass unchanged.
  static platform::EventRecord* callback(platform::EventType, platform::EventRecord* event, void*) {
    if (event->type == platform::EventType::leftMouseDown) {
      event->type = platform::EventType::otherMouseDown;
      event->buttonNumber = 2;
    } else if (event->type == platform::EventType::leftMouseUp) {
      event->type = platform::EventType::otherMouseUp;
      event->buttonNumber = 2;
    }
    return event;
  }
  void append(unsigned code, int value, unsigned type = EV_ABS) {
    frame_.push_back(linux_os::testing::ev(type, code, value));
  }
  void endFrame() { append(SYN_REPORT, 0, EV_SYN); }
  void run(int i) {
    // Clearing keeps the storage, and the longest frame built below has 3 * 2 + 1 = 7 events, so
    // the appends do not allocate.
    frame_.clear();
    switch (kind_) {
      case Kind::threeFingersMoving:
        for (int slot = 0; slot < 3; ++slot) {
          append(ABS_MT_SLOT, slot);
          append(ABS_MT_POSITION_X, 300 * slot + i);
        }
        break;
      case Kind::middleClickWithThreeFingers:
        append(BTN_LEFT, i % 2 == 0 ? 1 : 0, EV_KEY);
        break;
      case Kind::mouseMotion:
        // The steps are 1, 2, 3, 1 and so on, never zero, so each frame carries real motion.
        append(REL_X, 1 + i % 3, EV_REL);
        break;
    }
    endFrame();
    // Must pick the device the constructor added for this kind.
    linux_os::testing::FakeDevice& device = kind_ == Kind::mouseMotion ? mouse_ : pad_;
    services_.frame(device, frame_.data(), frame_.size());
  }

  class CountingSink : public linux_os::EvdevSink {
   public:
    bool hasKey(unsigned code) const override { return code == BTN_LEFT; }

   protected:
    void writeEvents(const input_event*, std::size_t count) override { written_ += count; }

   private:
    std::size_t written_ = 0;
  };
  class CountingOutputs : public linux_os::EvdevOutputs {
   public:
    std::unique_ptr<linux_os::EvdevSink> makeClone(const libevdev&, std::string&) override {
      return std::make_unique<CountingSink>();
    }
    std::unique_ptr<linux_os::EvdevSink> makeVirtualPointer(std::string&) override {
      return std::make_unique<CountingSink>();
    }
  };

  Kind kind_;
  linux_os::testing::CollectingLog log_;
  CountingOutputs outputs_;
  linux_os::testing::FakeDevice pad_{linux_os::testing::FakeDevice::Kind::clickpad};
  linux_os::testing::FakeDevice mouse_{linux_os::testing::FakeDevice::Kind::mouse, 8};
  // The program's guard over the grabs, without its watchdog: the frames' path is the same.
  linux_os::GrabGuard guard_{log_, ""};
  linux_os::LinuxEventServices services_{
      log_, outputs_, {.readX11 = false, .readKeyboards = false, .grabWatch = &guard_}};
  std::vector<input_event> frame_ = std::vector<input_event>(64);
};

}  // namespace tavrin::bench
