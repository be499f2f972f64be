#pragma once

#include <linux/input.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "Platform/EventServices.h"
#include "Platform/SystemLog.h"
#include "Platform/linux/input/EvdevOutputs.h"
#include "Platform/linux/input/GrabWatch.h"
#include "Platform/linux/input/KeyboardModifiers.h"
#include "Platform/linux/input/PointingDeviceTap.h"
#include "Platform/linux/input/TapDelivery.h"
#include "Platform/linux/input/TappedDevice.h"
#include "Platform/linux/input/X11Pointer.h"

namespace tavrin::linux_os {

// The event services on the kernel's input devices. A tap grabs every pointing device the input
// thread hands over (EVIOCGRAB on the reader's file) and re-emits it through a uinput clone, so the
// desktop keeps its pointer motion, scrolling, palm handling and touchpad settings; each frame
// becomes the engine's events and passes the taps before it reaches the clone (see
// PointingDeviceTap). A device is grabbed only while no button is held and no finger is down on
// it, or the desktop would keep a press whose release it never sees. Posted events pass the taps
// too, then come out of one virtual pointer that only ever sends buttons and the modifiers they
// carry (a posted click lands where the pointer is; motion stays with the devices); a posted
// release of a button the user pressed lets it go on the clone that holds it.
//
// Threads. The taps' callbacks run on the input thread for the devices' events, or on the posting
// thread, never two at once: one delivery lock serialises them, held for one frame. A tap's
// "run loop" is therefore the input thread, and the run-loop calls return at once. Work asked for
// from another thread (posting an event, releasing the devices) runs at once when the lock is
// free, and otherwise by the thread that holds it, as soon as it lets go: a thread never waits for
// the lock except the input thread, so a callback that waits for the main thread cannot deadlock
// with it. An event posted from inside a callback enters after the event being handled. Work run
// on another thread may grab a device there, reading its handle as the reader writes it: under
// the device's state mutex (`TappedDevice::stateMutex`), taken inside the delivery lock; the
// reader holds it only while it writes, never while it waits for the delivery lock.
class LinuxEventServices : public platform::EventServices, private TapDelivery {
 public:
  struct Options {
    bool readX11 = true;        // pointer position and modifiers from $DISPLAY when there is one
    bool readKeyboards = true;  // modifiers from /dev/input's keyboards
    // Told of every grab, release and the virtual pointer, so that a crash or a stalled input
    // thread does not leave the devices frozen; none for no such guard. Outlives the services.
    GrabWatch* grabWatch = nullptr;
  };

  LinuxEventServices(platform::SystemLog& log, EvdevOutputs& outputs, Options options);
  ~LinuxEventServices() override;  // every device released, every output let go
  LinuxEventServices(const LinuxEventServices&) = delete;
  LinuxEventServices& operator=(const LinuxEventServices&) = delete;

  platform::EventSource CGEventSourceCreate(std::int32_t stateId) override { return {stateId}; }
  // The X server's pointer where there is one, else the last known position: never none, since a
  // posted button lands at the cursor whatever the location says.
  std::optional<platform::EventLocation> currentPointerLocation(
      const platform::EventSource& source) override;
  std::optional<platform::EventRecord> CGEventCreateMouseEvent(
      const platform::EventSource& source, platform::EventType type,
      platform::EventLocation location, platform::MouseButton button) override;
  void CGEventPost(platform::EventTapLocation location,
                   const platform::EventRecord& event) override;
  platform::EventFlags currentModifierFlags() const override;
  // Ctrl, when the keyboards or the X server tell it; none on a session that shows neither (the
  // function key reaches no reader at all).
  std::optional<platform::EventFlags> modifierClickFlag() const override;

  // None (0) when the virtual pointer cannot be made: the user may not write /dev/uinput.
  platform::EventTapRef CGEventTapCreate(platform::EventTapLocation location,
                                         platform::EventTapPlacement placement,
                                         platform::EventTapOptions options,
                                         std::uint64_t eventsOfInterest,
                                         platform::EventTapCallback callback,
                                         void* context) override;
  platform::RunLoopSourceRef CFMachPortCreateRunLoopSource(platform::EventTapRef tap,
                                                           std::int64_t order) override;
  void CFRunLoopAddSourceToCurrentRunLoop(platform::RunLoopSourceRef source) override;
  // Tears the tap down; with the last tap gone every device is released: ungrabbed, what it held
  // let go, its clone destroyed.
  void CFRunLoopSourceInvalidate(platform::RunLoopSourceRef source) override;
  // Releases the tap for good, as tearing down its source does.
  void CFMachPortInvalidate(platform::EventTapRef tap) override;
  void CFRunLoopRunCurrent() override {}
  void CFRunLoopStopCurrent() override {}
  void CGEventTapEnable(platform::EventTapRef tap, bool enable) override;
  bool CGEventTapIsEnabled(platform::EventTapRef tap) const override;

  // The input thread's side. A device is handed over when it appears and taken back before its
  // handle goes; every frame of it (the events of one SYN_REPORT, state already applied to the
  // handle) comes through `frame`.
  void deviceAdded(TappedDevice& device);
  void deviceRemoved(TappedDevice& device);
  void frame(TappedDevice& device, const input_event* events, std::size_t count);

  // Devices grabbed now (for tests and logs).
  std::size_t grabbedDeviceCount() const;

 private:
  struct Tap {
    platform::EventTapRef ref = 0;
    std::uint64_t mask = 0;
    platform::EventTapCallback callback = nullptr;
    void* context = nullptr;
    bool enabled = false;
    platform::RunLoopSourceRef source = 0;
    bool attached = false;
  };
  struct LiveTap {
    std::uint64_t mask;
    platform::EventTapCallback callback;
    void* context;
  };
  struct Device {
    TappedDevice* device;
    std::unique_ptr<PointingDeviceTap> tap;  // while grabbed
    bool grabFailed = false;
  };

  // TapDelivery, with the delivery lock held.
  std::uint64_t liveMask() const override;
  bool deliver(platform::EventRecord& event) override;
  EvdevSink* virtualPointer() override;
  platform::EventLocation lastPointerLocation() const override;
  platform::EventFlags eventFlags() const override;
  bool pressPostedMeanwhile() const override;

  void tapsChanged();  // under tapsMutex_
  // Removes the taps that match; the devices follow on the next pending work.
  template <typename Predicate>
  void removeTaps(Predicate matches);
  Tap* tapOf(platform::EventTapRef ref);
  const Tap* tapOf(platform::EventTapRef ref) const;
  bool ensureVirtualPointer();

  // Runs the pending work now if the delivery lock is free; else its holder runs it on leaving.
  void requestWork();
  void runPendingWork();
  // With the delivery lock held.
  void reconcile(Device& device);
  // The grab watch gave the devices back behind the taps' back: each is released as if the tap
  // had let go (the taps see everything end), to be grabbed again once idle.
  void takeBackLetGoDevices();
  // Reads the device's handle under its state mutex: the reader may be writing it meanwhile.
  void grabIfIdle(Device& device);
  void release(Device& device);
  void drainPosted();
  void emitPosted(const platform::EventRecord& event);
  EvdevSink* cloneHolding(unsigned code);  // a grabbed device's clone holding the button, if any
  Device* find(TappedDevice& device);

  platform::SystemLog& log_;
  EvdevOutputs& outputs_;
  GrabWatch* const grabWatch_;
  std::atomic<std::uint64_t>* const heartbeat_;         // in the watch's page, or null
  const std::atomic<std::uint32_t>* const lettingsGo_;  // in the watch's page, or null
  std::uint32_t lettingsGoSeen_ = 0;                    // under deliveryMutex_

  mutable std::mutex tapsMutex_;  // guards taps_, nextRef_
  std::vector<Tap> taps_;         // newest head-inserted first
  std::uint64_t nextRef_ = 1;
  std::atomic<std::uint64_t> liveMask_{0};
  std::atomic<std::uint64_t> tapsGeneration_{0};  // counts the changes of the live taps
  // The enabled, attached taps as of `liveTapsGeneration_`, under deliveryMutex_: a delivery
  // takes the taps' lock only when they changed.
  std::vector<LiveTap> liveTaps_;
  std::uint64_t liveTapsGeneration_ = ~std::uint64_t{0};
  std::atomic<bool> wantGrab_{false};  // a tap exists that is not torn down

  std::mutex virtualPointerMutex_;  // guards making the virtual pointer
  std::unique_ptr<EvdevSink> virtualPointerOwner_;
  std::atomic<EvdevSink*> virtualPointer_{nullptr};

  mutable std::mutex deliveryMutex_;  // guards devices_, the devices' taps and the outputs' writing
  std::vector<Device> devices_;
  std::atomic<bool> workPending_{false};

  mutable std::mutex postedMutex_;  // guards the posted ring
  static constexpr std::size_t kPostedCapacity = 64;
  std::size_t postedHead_ = 0;
  std::size_t postedCount_ = 0;
  // Whether postedCount_ is above zero, for a drain that finds nothing without the lock.
  std::atomic<bool> postedWaiting_{false};

  mutable std::mutex pointerMutex_;  // guards x11_ and lastPointer_
  X11Pointer x11_;
  platform::EventLocation lastPointer_{};
  std::unique_ptr<KeyboardModifiers> keyboards_;
  // Last: 56 KB that a frame without posted events never touches, so that the fields every
  // frame uses share a few pages.
  std::array<platform::EventRecord, kPostedCapacity> posted_{};
};

}  // namespace tavrin::linux_os
