/*
 * Supplies in-memory replacements for input devices, event outputs and the system log, so that
 * tests need no kernel nodes. A FakeDevice offers a libevdev description to the code under test,
 * and ev and frameOf build the events to feed it. RecordingOutputs hands out forwarding sinks
 * whose frames end up in shared RecordingSinks, which the test can read after the forwarding sinks
 * are gone. The recorders and the log guard their writes with a mutex.
 */
#pragma once

#include <libevdev/libevdev.h>
#include <linux/input.h>

#include <initializer_list>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "Platform/SystemLog.h"
#include "Platform/linux/input/EvdevOutputs.h"
#include "Platform/linux/input/TappedDevice.h"

namespace tavrin::linux_os::testing {

// A device description without a kernel node: what libevdev knows, with state the test sets.
class FakeDevice : public TappedDevice {
 public:
  enum class Kind { clickpad, mouse };

  explicit FakeDevice(Kind kind, std::int64_t id = 7, int slots = 16)
      : id_(id), evdev_(libevdev_new()) {
    libevdev_set_name(evdev_, kind == Kind::clickpad ? "Apple Inc. Magic Trackpad 2" : "Mouse");
    libevdev_set_id_bustype(evdev_, BUS_BLUETOOTH);
    libevdev_set_id_vendor(evdev_, 0x004c);
    libevdev_set_id_product(evdev_, 0x0265);
    libevdev_enable_event_type(evdev_, EV_KEY);
    // Key and relative codes carry no extra data, hence the null pointer. Absolute codes need an
    // input_absinfo, which is what axis supplies.
    libevdev_enable_event_code(evdev_, EV_KEY, BTN_LEFT, nullptr);
    if (kind == Kind::mouse) {
      libevdev_enable_event_code(evdev_, EV_KEY, BTN_RIGHT, nullptr);
      libevdev_enable_event_code(evdev_, EV_KEY, BTN_MIDDLE, nullptr);
      libevdev_enable_event_type(evdev_, EV_REL);
      libevdev_enable_event_code(evdev_, EV_REL, REL_X, nullptr);
      libevdev_enable_event_code(evdev_, EV_REL, REL_Y, nullptr);
      // A mouse stops here, without properties, absolute axes or slots, so the slots argument has
      // no effect on it.
      return;
    }
    libevdev_enable_property(evdev_, INPUT_PROP_POINTER);
    libevdev_enable_property(evdev_, INPUT_PROP_BUTTONPAD);
    for (unsigned key :
         {BTN_TOUCH, BTN_TOOL_FINGER, BTN_TOOL_DOUBLETAP, BTN_TOOL_TRIPLETAP, BTN_TOOL_QUADTAP}) {
      libevdev_enable_event_code(evdev_, EV_KEY, key, nullptr);
    }
    libevdev_enable_event_type(evdev_, EV_ABS);
    // Resolution is in units per millimetre, so this axis spans (3934 + 3678) / 47, about 162 mm.
    // ABS_MT_POSITION_X repeats the same range so that both describe one surface.
    axis(ABS_X, -3678, 3934, 47);
    axis(ABS_Y, -2478, 2587, 44);
    // The maximum is the last slot index, so 16 slots give 0 to 15. Enabling this axis is what
    // makes libevdev set up its slot state, so it must come before the loop that writes slot
    // values.
    axis(ABS_MT_SLOT, 0, slots - 1, 0);
    axis(ABS_MT_TRACKING_ID, 0, 65535, 0);
    axis(ABS_MT_POSITION_X, -3678, 3934, 47);
    axis(ABS_MT_POSITION_Y, -2478, 2587, 44);
    axis(ABS_MT_PRESSURE, 0, 253, 0);
    for (int slot = 0; slot < slots; ++slot) {
      // A tracking id of -1 marks a slot without a contact. Zero would be a valid id and would
      // look like a finger already down.
      libevdev_set_slot_value(evdev_, static_cast<unsigned>(slot), ABS_MT_TRACKING_ID, -1);
    }
  }
  ~FakeDevice() override { libevdev_free(evdev_); }

  // No lock is taken here. Callers that share the device between threads have to hold stateMutex
  // themselves.
  libevdev& evdev() override { return *evdev_; }
  std::mutex& stateMutex() override { return stateMutex_; }
  bool setGrabbed(bool grabbed) override {
    // Only taking the grab can be refused; releasing it still succeeds. A refused call leaves the
    // grabbed flag as it was.
    if (grabbed && refuseGrab) return false;
    this->grabbed = grabbed;
    return true;
  }
  std::int64_t deviceId() const override { return id_; }

  bool grabbed = false;
  bool refuseGrab = false;

 private:
  void axis(unsigned code, int minimum, int maximum, int resolution) {
    input_absinfo info{};
    info.minimum = minimum;
    info.maximum = maximum;
    // The value, fuzz and flat fields stay zero. libevdev copies the structure, so a local
    // variable is enough.
    info.resolution = resolution;
    libevdev_enable_event_code(evdev_, EV_ABS, code, &info);
  }

  std::int64_t id_;
  // Owned by this object and freed in the destructor. The mutex member makes the class
  // non-copyable, so two objects cannot free the same pointer.
  libevdev* evdev_;
  std::mutex stateMutex_;
};

// Leaves out the timestamp, so that expected and recorded events can be compared exactly.
struct Written {
  unsigned type;
  unsigned code;
  int value;
  friend bool operator==(const Written&, const Written&) = default;
};

// Keeps what was written, as (type, code, value), frames flattened.
class RecordingSink : public EvdevSink {
 public:
  // The set answers hasKey and nothing more. Recording does not filter by it.
  explicit RecordingSink(std::set<unsigned> keys) : keys_(std::move(keys)) {}
  bool hasKey(unsigned code) const override { return keys_.count(code) != 0; }

  // Returns a copy made under the lock, so a test can go through it while another thread keeps
  // writing.
  std::vector<Written> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  // The key events only.
  std::vector<Written> keys() const {
    std::vector<Written> keys;
    // The lock is taken inside events(). Holding it here as well would deadlock, since std::mutex
    // is not recursive.
    for (const Written& event : events()) {
      if (event.type == EV_KEY) keys.push_back(event);
    }
    return keys;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    events_.clear();
  }

 protected:
  void writeEvents(const input_event* events, std::size_t count) override {
    // Held for the whole batch, so a reader does not see part of one call's events.
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < count; ++i) {
      events_.push_back({events[i].type, events[i].code, events[i].value});
    }
  }

 private:
  std::set<unsigned> keys_;
  mutable std::mutex mutex_;
  std::vector<Written> events_;
};

// Clones and the virtual pointer as recorders; they stay readable after the services drop them.
class RecordingOutputs : public EvdevOutputs {
 public:
  std::unique_ptr<EvdevSink> makeClone(const libevdev& source, std::string& error) override {
    if (refuse) {
      error = "refused";
      return nullptr;
    }
    std::set<unsigned> keys;
    // The recorder claims the same key codes as the source device; other event types of the source
    // are not looked at.
    for (unsigned code = 0; code < KEY_CNT; ++code) {
      if (libevdev_has_event_code(&source, EV_KEY, code)) keys.insert(code);
    }
    auto clone = std::make_unique<Forwarding>(std::make_shared<RecordingSink>(keys));
    clones.push_back(clone->target);
    return clone;
  }
  std::unique_ptr<EvdevSink> makeVirtualPointer(std::string& error) override {
    if (refuse) {
      error = "refused";
      return nullptr;
    }
    // Each call replaces the recorder held here, whereas clones accumulate. The keys are a fixed
    // set, independent of any source device.
    pointer = std::make_shared<RecordingSink>(
        std::set<unsigned>{BTN_LEFT, BTN_RIGHT, BTN_MIDDLE, KEY_LEFTSHIFT, KEY_LEFTCTRL});
    return std::make_unique<Forwarding>(pointer);
  }

  // Every clone made, oldest first, and whether it is destroyed (the kernel would release what it
  // held then).
  std::vector<std::shared_ptr<RecordingSink>> clones;
  // Null until a virtual pointer has been made successfully.
  std::shared_ptr<RecordingSink> pointer;
  bool refuse = false;

 private:
  class Forwarding : public EvdevSink {
   public:
    explicit Forwarding(std::shared_ptr<RecordingSink> sink) : target(std::move(sink)) {}
    // Released here because the target and this class's writeEvents still exist while this body
    // runs. In the base destructor neither would be available.
    ~Forwarding() override { releaseAll(); }
    bool hasKey(unsigned code) const override { return target->hasKey(code); }
    std::shared_ptr<RecordingSink> target;

   protected:
    void writeEvents(const input_event* events, std::size_t count) override {
      // Goes through the recorder's public write, since its writeEvents is protected and cannot be
      // called from this class.
      target->write(events, count);
    }
  };
};

class CollectingLog : public platform::SystemLog {
 public:
  // The level is dropped, and the text is copied into an owned string because a string_view need
  // not outlive the call.
  void write(platform::SystemLogLevel, std::string_view text) override {
    std::lock_guard lock(mutex_);
    lines.emplace_back(text);
  }
  std::mutex mutex_;
  std::vector<std::string> lines;
};

inline input_event ev(unsigned type, unsigned code, int value) {
  // Zero-initialising leaves the timestamp at zero. Type and code are narrowed to 16 bits, so
  // larger values would wrap.
  input_event event{};
  event.type = static_cast<__u16>(type);
  event.code = static_cast<__u16>(code);
  event.value = value;
  return event;
}

inline std::vector<input_event> frameOf(std::initializer_list<input_event> events) {
  std::vector<input_event> frame(events);
  // The terminating SYN_REPORT is added here, so callers should not pass one. An empty list yields
  // a frame holding just that event.
  frame.push_back(ev(EV_SYN, SYN_REPORT, 0));
  return frame;
}

}  // namespace tavrin::linux_os::testing
