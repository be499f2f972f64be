#include "Platform/linux/input/LinuxEventServices.h"

#include <libevdev/libevdev.h>
#include <sys/ioctl.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <string>

#include "Platform/linux/input/EvdevButtons.h"
#include "Platform/linux/input/EvdevHandleAccess.h"

namespace tavrin::linux_os {
namespace {

using platform::EventRecord;
using platform::EventType;
using platform::SystemLogLevel;

// The services whose delivery lock this thread holds: a post from inside a callback queues.
thread_local const LinuxEventServices* deliveringOn = nullptr;

class DeliveringScope {
 public:
  explicit DeliveringScope(const LinuxEventServices* services) : previous_(deliveringOn) {
    deliveringOn = services;
  }
  ~DeliveringScope() { deliveringOn = previous_; }
  DeliveringScope(const DeliveringScope&) = delete;
  DeliveringScope& operator=(const DeliveringScope&) = delete;

 private:
  const LinuxEventServices* previous_;
};

double monotonicSeconds() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

std::string describe(TappedDevice& device) {
  const char* name = libevdev_get_name(&device.evdev());
  return std::string("\"") + (name != nullptr ? name : "") + "\"";
}

// The modifier keys a posted event can ask for, as the keyboards' modifiers are read.
struct PostedModifier {
  platform::EventFlags flag;
  __u16 key;
};
constexpr std::array<PostedModifier, 2> kPostedModifiers{
    {{platform::EventFlags::shift, KEY_LEFTSHIFT}, {platform::EventFlags::command, KEY_LEFTCTRL}}};

// No button held and no finger down as the kernel has it now: the reader's view of the device
// may lag behind by what it has not read yet, and a press the desktop saw begin before the grab
// would never see its end. A device without a file of its own has only the reader's view.
bool kernelReportsIdle(const libevdev& device) {
  const int fd = libevdev_get_fd(&device);
  if (fd < 0) return true;
  unsigned long keys[KEY_CNT / (8 * sizeof(unsigned long)) + 1] = {};
  if (::ioctl(fd, EVIOCGKEY(sizeof keys), keys) >= 0) {
    for (unsigned code : {BTN_LEFT, BTN_RIGHT, BTN_MIDDLE, BTN_TOUCH}) {
      if ((keys[code / (8 * sizeof(unsigned long))] >> (code % (8 * sizeof(unsigned long)))) & 1)
        return false;
    }
  }
  struct {
    __u32 code = ABS_MT_TRACKING_ID;
    __s32 values[64] = {};
  } slots;
  const int slotCount = std::min(libevdev_get_num_slots(&device), 64);
  if (slotCount > 0 && ::ioctl(fd, EVIOCGMTSLOTS(sizeof slots), &slots) >= 0) {
    for (int slot = 0; slot < slotCount; ++slot) {
      if (slots.values[slot] >= 0) return false;
    }
  }
  return true;
}

}  // namespace

LinuxEventServices::LinuxEventServices(platform::SystemLog& log, EvdevOutputs& outputs,
                                       Options options)
    : log_(log),
      outputs_(outputs),
      grabWatch_(options.grabWatch),
      heartbeat_(grabWatch_ != nullptr ? &grabWatch_->page().heartbeat : nullptr),
      lettingsGo_(grabWatch_ != nullptr ? &grabWatch_->page().lettingsGo : nullptr) {
  taps_.reserve(8);
  liveTaps_.reserve(8);
  if (options.readX11) x11_.connect();
  if (options.readKeyboards) keyboards_ = std::make_unique<KeyboardModifiers>();
  if (grabWatch_ == nullptr) return;
  lettingsGoSeen_ = lettingsGo_->load(std::memory_order_acquire);
  grabWatch_->setLetGoHandler([this] {
    workPending_.store(true, std::memory_order_release);
    requestWork();
  });
}

LinuxEventServices::~LinuxEventServices() {
  if (grabWatch_ != nullptr) grabWatch_->setLetGoHandler(nullptr);
  {
    // The taps' owners may be gone already: the releases below reach only the outputs.
    std::lock_guard lock(tapsMutex_);
    taps_.clear();
    tapsChanged();
  }
  std::lock_guard lock(deliveryMutex_);
  DeliveringScope scope(this);
  for (Device& device : devices_) release(device);
  devices_.clear();
  if (EvdevSink* pointer = virtualPointer_.load()) {
    pointer->releaseAll();
    if (grabWatch_ != nullptr) grabWatch_->virtualPointerGoing(*pointer);
  }
}

// Pointer and keys ---------------------------------------------------------------------------

std::optional<platform::EventLocation> LinuxEventServices::currentPointerLocation(
    const platform::EventSource&) {
  std::lock_guard lock(pointerMutex_);
  if (const auto state = x11_.query()) lastPointer_ = state->location;
  return lastPointer_;
}

platform::EventLocation LinuxEventServices::lastPointerLocation() const {
  std::lock_guard lock(pointerMutex_);
  return lastPointer_;
}

platform::EventFlags LinuxEventServices::currentModifierFlags() const {
  {
    std::lock_guard lock(pointerMutex_);
    if (const auto state = const_cast<X11Pointer&>(x11_).query()) return state->modifiers;
  }
  return eventFlags();
}

platform::EventFlags LinuxEventServices::eventFlags() const {
  if (keyboards_ != nullptr && keyboards_->keyboardCount() > 0) return keyboards_->flags();
  // The keyboards are not ours to read (the access rule leaves them alone): the X server's
  // modifier state, asked only on a button frame.
  std::lock_guard lock(pointerMutex_);
  if (!x11_.connected()) return {};
  if (const auto state = const_cast<X11Pointer&>(x11_).query()) return state->modifiers;
  return {};
}

std::optional<platform::EventFlags> LinuxEventServices::modifierClickFlag() const {
  const bool keyboards = keyboards_ != nullptr && keyboards_->keyboardCount() > 0;
  {
    std::lock_guard lock(pointerMutex_);
    if (!keyboards && !x11_.connected()) return std::nullopt;
  }
  return platform::EventFlags::command;  // Control, as both readers report it
}

// Making and posting -------------------------------------------------------------------------

std::optional<EventRecord> LinuxEventServices::CGEventCreateMouseEvent(
    const platform::EventSource&, EventType type, platform::EventLocation location,
    platform::MouseButton button) {
  EventRecord event;
  event.type = type;
  event.location = location;
  event.buttonNumber = static_cast<std::int64_t>(button);
  event.clickState = platform::isMousePressOrRelease(type) ? 1 : 0;
  event.timestamp = monotonicSeconds();
  return event;
}

void LinuxEventServices::CGEventPost(platform::EventTapLocation, const EventRecord& event) {
  if (virtualPointer_.load(std::memory_order_acquire) == nullptr) ensureVirtualPointer();
  EventRecord posted = event;
  posted.timestamp = monotonicSeconds();
  // The device stays the engine's: a release or drag it posts for a press belongs to the device
  // of that press, and the taps judge it by that device.
  bool queued = false;
  {
    std::lock_guard lock(postedMutex_);
    if (postedCount_ < kPostedCapacity) {
      posted_[(postedHead_ + postedCount_) % kPostedCapacity] = posted;
      ++postedCount_;
      postedWaiting_.store(true, std::memory_order_release);
      queued = true;
    }
  }
  if (deliveringOn == this) {
    // Inside a callback: it enters after the event being handled. A full queue means a callback
    // posts without end; the event then skips the taps rather than being lost.
    if (!queued) emitPosted(posted);
    return;
  }
  if (!queued) {
    // The queue is full: this poster waits its turn, after what is queued.
    std::lock_guard lock(deliveryMutex_);
    DeliveringScope scope(this);
    drainPosted();
    if (deliver(posted)) emitPosted(posted);
    return;
  }
  workPending_.store(true, std::memory_order_release);
  requestWork();
}

bool LinuxEventServices::pressPostedMeanwhile() const {
  std::lock_guard lock(postedMutex_);
  for (std::size_t i = 0; i < postedCount_; ++i) {
    if (isButtonPress(posted_[(postedHead_ + i) % kPostedCapacity].type)) return true;
  }
  return false;
}

[[gnu::hot]] void LinuxEventServices::drainPosted() {
  // Nearly every frame finds nothing posted. A post from another thread is seen: it marks the
  // queue before it asks for the work that brings the delivery lock's holder here.
  while (postedWaiting_.load(std::memory_order_acquire)) {
    std::unique_lock lock(postedMutex_);
    if (postedCount_ == 0) return;
    EventRecord event = posted_[postedHead_];
    postedHead_ = (postedHead_ + 1) % kPostedCapacity;
    --postedCount_;
    postedWaiting_.store(postedCount_ > 0, std::memory_order_release);
    lock.unlock();
    if (deliver(event)) emitPosted(event);
  }
}

void LinuxEventServices::emitPosted(const EventRecord& event) {
  const bool press = isButtonPress(event.type);
  EvdevSink* pointer = virtualPointer_.load(std::memory_order_acquire);
  if ((!press && !isButtonRelease(event.type)) || pointer == nullptr) return;
  const int value = press ? 1 : 0;
  // The virtual pointer has three buttons only: a posted side or extra button is its middle one.
  unsigned code = evdevButtonOf(event);
  if (code != BTN_LEFT && code != BTN_RIGHT) code = BTN_MIDDLE;
  EvdevSink* sink = pointer;
  if (pointer->isHeld(code) == (value != 0)) {
    // A posted release of a button the user pressed: its press reached the application through
    // the device's clone, so that is where it is let go.
    sink = value == 0 ? cloneHolding(code) : nullptr;
    if (sink == nullptr) return;
  }
  // The modifiers the event carries beyond those the user holds are held for it on the virtual
  // pointer: the desktop keeps one modifier state for the seat, so the button reads with them.
  const platform::EventFlags added = event.flags & ~eventFlags();
  std::array<input_event, kPostedModifiers.size() + 1> modifiers{};
  std::size_t held = 0;
  for (const PostedModifier& modifier : kPostedModifiers) {
    if (added.contains(modifier.flag) && pointer->hasKey(modifier.key))
      modifiers[held++] = {.time = {}, .type = EV_KEY, .code = modifier.key, .value = 1};
  }
  const input_event report = {.time = {}, .type = EV_SYN, .code = SYN_REPORT, .value = 0};
  modifiers[held] = report;
  if (held > 0) pointer->write(modifiers.data(), held + 1);
  const input_event frame[2] = {
      {.time = {}, .type = EV_KEY, .code = static_cast<__u16>(code), .value = value}, report};
  sink->write(frame, 2);
  if (held == 0) return;
  for (std::size_t index = 0; index < held; ++index) modifiers[index].value = 0;
  pointer->write(modifiers.data(), held + 1);
}

EvdevSink* LinuxEventServices::cloneHolding(unsigned code) {
  for (Device& device : devices_) {
    if (device.tap && device.tap->clone().isHeld(code)) return &device.tap->clone();
  }
  return nullptr;
}

// Taps -----------------------------------------------------------------------------------------

bool LinuxEventServices::ensureVirtualPointer() {
  std::lock_guard lock(virtualPointerMutex_);
  if (virtualPointerOwner_ != nullptr) return true;
  std::string error;
  virtualPointerOwner_ = outputs_.makeVirtualPointer(error);
  if (virtualPointerOwner_ == nullptr) {
    log_.write(SystemLogLevel::error,
               "com-brackwell-Tavrin Cannot make the virtual pointer: " + error);
    return false;
  }
  virtualPointer_.store(virtualPointerOwner_.get(), std::memory_order_release);
  if (grabWatch_ != nullptr) grabWatch_->virtualPointerMade(*virtualPointerOwner_);
  return true;
}

platform::EventTapRef LinuxEventServices::CGEventTapCreate(
    platform::EventTapLocation, platform::EventTapPlacement placement, platform::EventTapOptions,
    std::uint64_t eventsOfInterest, platform::EventTapCallback callback, void* context) {
  if (!ensureVirtualPointer()) return 0;
  platform::EventTapRef ref = 0;
  {
    std::lock_guard lock(tapsMutex_);
    Tap tap;
    tap.ref = ref = nextRef_++;
    tap.mask = eventsOfInterest;
    tap.callback = callback;
    tap.context = context;
    tap.enabled = true;
    if (placement == platform::EventTapPlacement::headInsert) {
      taps_.insert(taps_.begin(), tap);
    } else {
      taps_.push_back(tap);
    }
    tapsChanged();
  }
  workPending_.store(true, std::memory_order_release);
  requestWork();
  return ref;
}

platform::RunLoopSourceRef LinuxEventServices::CFMachPortCreateRunLoopSource(
    platform::EventTapRef ref, std::int64_t) {
  std::lock_guard lock(tapsMutex_);
  Tap* tap = tapOf(ref);
  if (tap == nullptr) return 0;
  tap->source = nextRef_++;
  return tap->source;
}

void LinuxEventServices::CFRunLoopAddSourceToCurrentRunLoop(platform::RunLoopSourceRef source) {
  std::lock_guard lock(tapsMutex_);
  for (Tap& tap : taps_) {
    if (source != 0 && tap.source == source) tap.attached = true;
  }
  tapsChanged();
}

template <typename Predicate>
void LinuxEventServices::removeTaps(Predicate matches) {
  {
    std::lock_guard lock(tapsMutex_);
    // A torn-down tap is never used again.
    std::erase_if(taps_, matches);
    tapsChanged();
  }
  workPending_.store(true, std::memory_order_release);
  requestWork();
}

void LinuxEventServices::CFRunLoopSourceInvalidate(platform::RunLoopSourceRef source) {
  removeTaps([source](const Tap& tap) { return source != 0 && tap.source == source; });
}

void LinuxEventServices::CFMachPortInvalidate(platform::EventTapRef ref) {
  removeTaps([ref](const Tap& tap) { return tap.ref == ref; });
}

void LinuxEventServices::CGEventTapEnable(platform::EventTapRef ref, bool enable) {
  std::lock_guard lock(tapsMutex_);
  if (Tap* tap = tapOf(ref)) tap->enabled = enable;
  tapsChanged();
}

bool LinuxEventServices::CGEventTapIsEnabled(platform::EventTapRef ref) const {
  std::lock_guard lock(tapsMutex_);
  const Tap* tap = tapOf(ref);
  return tap != nullptr && tap->enabled;
}

void LinuxEventServices::tapsChanged() {
  std::uint64_t mask = 0;
  for (const Tap& tap : taps_) {
    if (tap.enabled && tap.attached) mask |= tap.mask;
  }
  liveMask_.store(mask, std::memory_order_release);
  wantGrab_.store(!taps_.empty(), std::memory_order_release);
  tapsGeneration_.fetch_add(1, std::memory_order_release);
}

LinuxEventServices::Tap* LinuxEventServices::tapOf(platform::EventTapRef ref) {
  for (Tap& tap : taps_) {
    if (tap.ref == ref) return &tap;
  }
  return nullptr;
}

const LinuxEventServices::Tap* LinuxEventServices::tapOf(platform::EventTapRef ref) const {
  for (const Tap& tap : taps_) {
    if (tap.ref == ref) return &tap;
  }
  return nullptr;
}

[[gnu::hot]] bool LinuxEventServices::deliver(EventRecord& event) {
  if (tapsGeneration_.load(std::memory_order_acquire) != liveTapsGeneration_) {
    std::lock_guard lock(tapsMutex_);
    liveTaps_.clear();
    for (const Tap& tap : taps_) {
      if (tap.enabled && tap.attached) liveTaps_.push_back({tap.mask, tap.callback, tap.context});
    }
    liveTapsGeneration_ = tapsGeneration_.load(std::memory_order_relaxed);
  }
  // A copy: a callback may change the taps, and the next delivery the cache.
  const std::uint64_t bit = platform::eventMaskBit(event.type);
  std::array<LiveTap, 8> live{};
  std::size_t count = 0;
  for (const LiveTap& tap : liveTaps_) {
    if ((tap.mask & bit) != 0 && count < live.size()) live[count++] = tap;
  }
  for (std::size_t i = 0; i < count; ++i) {
    EventRecord* result = live[i].callback(event.type, &event, live[i].context);
    if (result == nullptr) return false;
    if (result != &event) event = *result;
  }
  return true;
}

// Devices --------------------------------------------------------------------------------------

[[gnu::hot]] void LinuxEventServices::requestWork() {
  while (workPending_.load(std::memory_order_acquire)) {
    std::unique_lock lock(deliveryMutex_, std::try_to_lock);
    if (!lock.owns_lock()) return;  // the holder runs it as it lets go
    DeliveringScope scope(this);
    runPendingWork();
  }
}

void LinuxEventServices::runPendingWork() {
  workPending_.store(false, std::memory_order_release);
  takeBackLetGoDevices();
  for (Device& device : devices_) reconcile(device);
  drainPosted();
}

void LinuxEventServices::deviceAdded(TappedDevice& device) {
  {
    std::lock_guard lock(deliveryMutex_);
    DeliveringScope scope(this);
    if (find(device) == nullptr) {
      devices_.push_back(Device{&device, nullptr});
      reconcile(devices_.back());
    }
  }
  requestWork();
}

void LinuxEventServices::deviceRemoved(TappedDevice& device) {
  {
    std::lock_guard lock(deliveryMutex_);
    DeliveringScope scope(this);
    Device* entry = find(device);
    if (entry == nullptr) return;
    release(*entry);
    devices_.erase(devices_.begin() + (entry - devices_.data()));
    drainPosted();
  }
  requestWork();
}

[[gnu::hot]] std::uint64_t LinuxEventServices::liveMask() const {
  return liveMask_.load(std::memory_order_acquire);
}

[[gnu::hot]] EvdevSink* LinuxEventServices::virtualPointer() {
  return virtualPointer_.load(std::memory_order_acquire);
}

[[gnu::hot]] void LinuxEventServices::frame(TappedDevice& device, const input_event* events,
                                            std::size_t count) {
  // Before the lock: an input thread that waits for it for good stops the heartbeat.
  if (heartbeat_ != nullptr) heartbeat_->fetch_add(1, std::memory_order_relaxed);
  {
    std::lock_guard lock(deliveryMutex_);
    DeliveringScope scope(this);
    Device* entry = find(device);
    if (entry == nullptr) return;
    // A device given back while this thread was stopped gets none of its frames again.
    if (lettingsGo_ != nullptr && lettingsGo_->load(std::memory_order_acquire) != lettingsGoSeen_) {
      takeBackLetGoDevices();
    }
    if (entry->tap != nullptr) entry->tap->processFrame(events, count, *this);
    // After the frame: a device grabbed now has sent this frame to its other readers already.
    reconcile(*entry);
    drainPosted();
  }
  requestWork();
}

std::size_t LinuxEventServices::grabbedDeviceCount() const {
  std::lock_guard lock(deliveryMutex_);
  return static_cast<std::size_t>(std::count_if(devices_.begin(), devices_.end(),
                                                [](const Device& d) { return d.tap != nullptr; }));
}

LinuxEventServices::Device* LinuxEventServices::find(TappedDevice& device) {
  for (Device& entry : devices_) {
    if (entry.device == &device) return &entry;
  }
  return nullptr;
}

[[gnu::hot]] void LinuxEventServices::reconcile(Device& device) {
  const bool wanted = wantGrab_.load(std::memory_order_acquire);
  if (wanted && device.tap == nullptr && !device.grabFailed) {
    grabIfIdle(device);
  } else if (!wanted) {
    release(device);
    device.grabFailed = false;
  }
}

void LinuxEventServices::grabIfIdle(Device& device) {
  TappedDevice& tapped = *device.device;
  std::string error;
  bool cloned = false;
  {
    // This may be another thread than the reader, which writes the handle meanwhile: the idle
    // checks, the clone and the tap start from one whole frame of it.
    std::lock_guard state(tapped.stateMutex());
    libevdev& evdev = tapped.evdev();
    markHandleRead(evdev);
    if (!PointingDeviceTap::isIdle(evdev) || !kernelReportsIdle(evdev)) return;
    std::unique_ptr<EvdevSink> clone = outputs_.makeClone(evdev, error);
    cloned = clone != nullptr;
    // The clone exists before the grab, so that no event finds neither.
    if (cloned && tapped.setGrabbed(true)) {
      device.tap = std::make_unique<PointingDeviceTap>(tapped, std::move(clone));
    }
  }
  if (!cloned) {
    device.grabFailed = true;
    log_.write(SystemLogLevel::error,
               "com-brackwell-Tavrin Cannot clone " + describe(tapped) + ": " + error);
    return;
  }
  if (device.tap == nullptr) {
    device.grabFailed = true;
    log_.write(SystemLogLevel::error, "com-brackwell-Tavrin Cannot grab " + describe(tapped) +
                                          ": another program holds it");
    return;
  }
  if (grabWatch_ != nullptr) grabWatch_->deviceGrabbed(tapped, device.tap->clone());
  log_.write(SystemLogLevel::info, "com-brackwell-Tavrin Grabbed " + describe(tapped));
}

void LinuxEventServices::takeBackLetGoDevices() {
  if (lettingsGo_ == nullptr) return;
  const std::uint32_t lettingsGo = lettingsGo_->load(std::memory_order_acquire);
  if (lettingsGo == lettingsGoSeen_) return;
  lettingsGoSeen_ = lettingsGo;
  for (Device& device : devices_) {
    if (device.tap == nullptr) continue;
    log_.write(SystemLogLevel::info, "com-brackwell-Tavrin " + describe(*device.device) +
                                         " went back to the desktop while Tavrin did not read it");
    release(device);
  }
  // The watch let go of the posted presses as well: none is held any more, so the next one is
  // written.
  if (EvdevSink* pointer = virtualPointer()) pointer->releaseAll();
}

void LinuxEventServices::release(Device& device) {
  if (device.tap == nullptr) return;
  if (grabWatch_ != nullptr) grabWatch_->deviceReleasing(*device.device);
  device.tap->endEverything(*this);
  device.device->setGrabbed(false);
  device.tap.reset();
  log_.write(SystemLogLevel::info, "com-brackwell-Tavrin Released " + describe(*device.device));
}

}  // namespace tavrin::linux_os
