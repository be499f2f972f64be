// The whole engine on the simulated machine, fed from the fuzzer's bytes through a decoder that
// speaks the engine's inputs: contact frames of a multi-touch mouse and a trackpad, gesture
// events, pressure stages, mouse presses, releases and drags, device arrivals and removals, front
// applications, pointer and cursor changes, modifier keys and the system switching the tap off.
// The first bytes choose the gestures and options, so every recognizer is reachable; every value
// decodes to something plausible, with room for the edges (a little outside the surface, more
// contacts than the inline sets hold).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Platform/sim/SimMachine.h"
#include "TavrinSim/ApplicationHost.h"
#include "fuzz/FreshProcess.h"
#include "fuzz/FuzzSupport.h"

namespace {

using tavrin::fuzz::ByteReader;
using tavrin::platform::EventLocation;
using tavrin::platform::EventRecord;
using tavrin::platform::EventType;
using tavrin::platform::SettingsValue;
using tavrin::sim::SimMachine;

// One entry describes a device to both simulated sides: id addresses it in the multitouch part,
// for frames and removal, and locationId in the HID part.
struct FuzzedDevice {
  std::uint64_t id;
  std::int32_t family;
  bool builtIn;
  bool force;
  std::int32_t width;
  std::int32_t height;
  std::int64_t locationId;
  std::int64_t vendorId;
  std::int64_t productId;
  const char* product;
};

// Entries are picked by index from the input bytes, so changing their order or number changes what
// a saved input decodes to. The same holds for the other tables here.
const FuzzedDevice kDevices[] = {
    {0x0400000012345678, 112, false, false, 10000, 5600, 305419896, 76, 617, "Magic Mouse"},
    {0x0200000001000000, 98, true, true, 16000, 11500, 16777216, 1452, 627,
     "Apple Internal Keyboard / Trackpad"},
    {0x0300000022223333, 128, false, true, 16000, 11500, 572662306, 76, 613, "Magic Trackpad"},
};

// Eight keys, one for each bit of the single byte configure reads; a ninth would need a wider
// read, as its bit would always be 0.
const char* const kGestureKeys[] = {"trackpadThreeClick", "trackpadThreeTap", "trackpadFourTap",
                                    "trackpadOneForce",   "mouseThreeClick",  "mouseThreeTap",
                                    "mouseOneCenter",     "mouseTwoClick"};
// Ten keys, matched to the low ten bits of a 16-bit value; the upper six bits have no effect.
const char* const kOptionKeys[] = {"usePrivateFramework",   "cadTrackpadPan",
                                   "mutateMouseDragEvents", "generateTrackpadDragEvents",
                                   "disableThumbRejection", "disablePalmRejection",
                                   "wideOneCenterClick",    "mouseTwoClickSide",
                                   "noClickSync",           "whitelist"};

const EventType kMouseTypes[] = {
    EventType::leftMouseDown,  EventType::leftMouseUp,  EventType::rightMouseDown,
    EventType::rightMouseUp,   EventType::mouseMoved,   EventType::leftMouseDragged,
    EventType::otherMouseDown, EventType::otherMouseUp, EventType::otherMouseDragged,
};
// Single-bit values; a touch gets exactly one of them, never a combination.
const std::int64_t kPhases[] = {1, 2, 4, 8, 16};

struct FrontApp {
  const char* bundleId;
  const char* name;
};
// The first entry is in front when the application launches, and com.example.Blocked is the one
// that configure may put into disabledApps.
const FrontApp kFrontApps[] = {
    {"com.example.Modeler", "Modeler"},
    {"com.example.Blocked", "Blocked"},
    {"com.apple.systempreferences", "System Preferences"},
    {"com.google.Chrome", "Google Chrome"},
    {"com.autodesk.fusion360", "Fusion 360"},
};

// One run over one input. The calls go configure, launch, step until the input is used up, then
// finish; configure comes first so that the application starts with the seeded settings and
// devices in place.
class EngineRun {
 public:
  // Only a reference is kept, so the reader has to outlive the run.
  explicit EngineRun(ByteReader& in) : in_(in) {}

  // The order of the reads is the input format: one more read here would shift the meaning of all
  // the bytes after it.
  void configure() {
    const std::uint8_t gestures = in_.byte();
    for (std::size_t i = 0; i < std::size(kGestureKeys); ++i) {
      // Bit i switches on key i: a byte of 5 has bits 0 and 2 set and seeds trackpadThreeClick and
      // trackpadFourTap.
      if ((gestures >> i) & 1) machine_.simSettings().seed(kGestureKeys[i], SettingsValue(true));
    }
    const std::uint16_t options = in_.u16();
    for (std::size_t i = 0; i < std::size(kOptionKeys); ++i) {
      if ((options >> i) & 1) machine_.simSettings().seed(kOptionKeys[i], SettingsValue(true));
    }
    if (in_.flag()) {
      machine_.simSettings().seed("disabledApps",
                                  SettingsValue(std::string(R"(["com.example.Blocked"])")));
    }
    if (in_.flag())
      machine_.simSettings().seed("modifierMiddle", SettingsValue(std::int64_t{131072}));
    // The second flag is read only when the first is set, so permission is missing only for a set
    // flag followed by a clear one. That keeps most inputs on the path where the application can
    // work.
    machine_.simAccessibility().setTrusted(!in_.flag() || in_.flag());
    front(kFrontApps[0]);
    for (const FuzzedDevice& device : kDevices) {
      if (in_.flag()) addDevice(device);
    }
  }

  // Devices are registered a second after they are found.
  void launch() {
    host_.launch({});
    machine_.runFor(1.5);
  }

  // One input of the stream per call, a little later than the one before.
  void step() {
    // Between 0 and 0.035 s in steps of 0.005, so two inputs can also fall on the same instant.
    machine_.runFor(static_cast<double>(in_.byte() % 8) * 0.005);
    // The repeated cases are weights: of twelve values, three lead to contact frames, two to mouse
    // events and one to each other kind.
    switch (in_.choose(12)) {
      case 0:
      case 1:
      case 2:
        frame();
        return;
      case 3:
      case 4:
        mouse();
        return;
      case 5:
        gesture();
        return;
      case 6:
        pressure();
        return;
      case 7:
        // A longer pause of up to 255 × 0.02 = 5.1 s, which lets timers run out between inputs.
        machine_.runFor(static_cast<double>(in_.byte()) * 0.02);
        return;
      case 8:
        devices();
        return;
      case 9:
        front(kFrontApps[in_.choose(std::size(kFrontApps))]);
        return;
      case 10:
        surroundings();
        return;
      case 11:
        machine_.simEvents().disableTaps(in_.flag() ? EventType::tapDisabledByTimeout
                                                    : EventType::tapDisabledByUserInput);
        return;
    }
  }

  // Every finger lifts, every device leaves, and the machine runs on until all is quiet.
  void finish() {
    // Frames without contacts go out while the devices are still there, and a second passes before
    // they are removed. Devices that this input never added are included.
    for (const FuzzedDevice& device : kDevices)
      machine_.simMultitouch().deliverFrame(device.id, {});
    machine_.runFor(1);
    for (const FuzzedDevice& device : kDevices) {
      machine_.simHID().remove(device.locationId);
      machine_.simMultitouch().removeDevice(device.id);
    }
    machine_.runFor(10);
  }

 private:
  // The multitouch side is filled first, so the device is already there when its HID arrival is
  // announced. Both sides take force from the same field and so agree.
  void addDevice(const FuzzedDevice& device) {
    tavrin::sim::SimMTDeviceInfo info;
    info.id = device.id;
    info.family = device.family;
    info.builtIn = device.builtIn;
    info.force = device.force;
    info.width = device.width;
    info.height = device.height;
    machine_.simMultitouch().addDevice(info);
    tavrin::sim::SimHIDDeviceInfo hid;
    hid.locationId = device.locationId;
    hid.vendorId = device.vendorId;
    hid.productId = device.productId;
    hid.product = device.product;
    hid.forceSupported = device.force;
    machine_.simHID().arrive(hid);
  }

  void front(const FrontApp& app) {
    machine_.simWorkspace().bringToFront({app.bundleId, app.name});
  }

  void frame() {
    const FuzzedDevice& device = kDevices[in_.choose(std::size(kDevices))];
    // 0 to 20 contacts. Path indexes are drawn separately for each, so the same index can occur
    // twice in a frame.
    std::vector<tavrin::sim::SimContact> contacts(in_.choose(21));
    for (tavrin::sim::SimContact& contact : contacts) {
      contact.pathIndex = static_cast<std::int32_t>(in_.byte() % 24);
      contact.stage = in_.byte() % 9;
      contact.x = static_cast<float>(in_.unit());
      contact.y = static_cast<float>(in_.unit());
      // Shifting by 0.5 allows both directions: a unit value of 0.75 gives 1, and 0.25 gives -1.
      contact.vx = static_cast<float>(in_.unit() - 0.5) * 4.0f;
      contact.vy = static_cast<float>(in_.unit() - 0.5) * 4.0f;
      contact.zTotal = static_cast<float>(in_.unit()) * 2.0f;
      contact.majorAxis = static_cast<float>(in_.byte()) * 0.25f;
      contact.minorAxis = static_cast<float>(in_.byte()) * 0.25f;
      // Derived from x and the width so that both positions agree: x = 0.5 on a width of 10000
      // gives 50.
      contact.absX = contact.x * static_cast<float>(device.width) / 100.0f;
      contact.absY = contact.y * static_cast<float>(device.height) / 100.0f;
      // About one contact in sixteen gets a time of its own, set back from the current clock; the
      // others keep the default of SimContact.
      if (in_.byte() < 16) contact.timestamp = machine_.clock().monotonicSeconds() - in_.unit();
    }
    machine_.simMultitouch().deliverFrame(device.id, contacts);
  }

  EventLocation position() {
    // Braces fix the order of evaluation, so x is read from the input before y. In the arguments
    // of an ordinary call that order would be left open.
    return {static_cast<double>(in_.u16() % 2000), static_cast<double>(in_.u16() % 1200)};
  }

  tavrin::platform::EventFlags modifiers() {
    // At most one flag at a time. 131072 is also the value configure may seed for modifierMiddle,
    // so events can carry the configured modifier.
    static const std::uint64_t kFlags[] = {0, 131072, 262144, 524288, 1048576, 8388608};
    return tavrin::platform::EventFlags(kFlags[in_.choose(std::size(kFlags))]);
  }

  std::int64_t eventDevice() {
    // 0x12345678 equals 305419896, the locationId of the first entry in kDevices; the other values
    // match no locationId there.
    static const std::int64_t kIds[] = {1, 7, 0x12345678, 0};
    return kIds[in_.choose(std::size(kIds))];
  }

  // Each event is drawn on its own, with no memory of earlier ones, so releases without a press
  // and drags without a button held do occur.
  void mouse() {
    EventRecord event;
    event.type = kMouseTypes[in_.choose(std::size(kMouseTypes))];
    event.location = in_.flag() ? machine_.simEvents().lastKnownPointer() : position();
    event.flags = modifiers();
    event.deviceId = eventDevice();
    // The button number follows from the type, so the two do not contradict each other: 1 for
    // right presses and releases, 2 to 4 for other buttons, 0 for the rest.
    switch (event.type) {
      case EventType::rightMouseDown:
      case EventType::rightMouseUp:
        event.buttonNumber = 1;
        break;
      case EventType::otherMouseDown:
      case EventType::otherMouseUp:
      case EventType::otherMouseDragged:
        event.buttonNumber = 2 + in_.choose(3);
        break;
      default:
        event.buttonNumber = 0;
    }
    // Presses and releases count as click 1 to 3; moves and drags carry 0.
    event.clickState = tavrin::platform::isMousePressOrRelease(event.type) ? 1 + in_.choose(3) : 0;
    event.timestamp = machine_.clock().monotonicSeconds();
    machine_.simEvents().enterHardwareEvent(event);
  }

  void gesture() {
    EventRecord event;
    event.type = EventType::gesture;
    event.location = machine_.simEvents().lastKnownPointer();
    event.flags = modifiers();
    event.deviceId = eventDevice();
    // One time in four a second byte supplies a subtype from 0 to 255; otherwise it is 0 and no
    // second byte is read.
    event.subtype = static_cast<std::int16_t>(in_.byte() % 4 == 0 ? in_.byte() : 0);
    event.timestamp = machine_.clock().monotonicSeconds();
    const std::size_t count = in_.choose(21);
    for (std::size_t i = 0; i < count; ++i) {
      tavrin::platform::PlatformTouch touch;
      touch.normalizedPosition = {in_.unit(), in_.unit()};
      touch.phase = kPhases[in_.choose(std::size(kPhases))];
      // Now and then a touch of unknown size.
      if (in_.byte() >= 8) touch.deviceSize = {460.0, 330.0};
      // Hashes come from only 24 values, so a touch can carry on from an earlier event, and two
      // touches in one event can share a hash.
      touch.identity.hash = in_.byte() % 24;
      event.touches.push_back(touch);
    }
    machine_.simEvents().enterHardwareEvent(event);
  }

  void pressure() {
    EventRecord event;
    event.type = EventType::pressure;
    event.location = machine_.simEvents().lastKnownPointer();
    event.flags = modifiers();
    event.deviceId = eventDevice();
    // Stages 0 to 2 are drawn independently, so they can jump from 0 to 2 or repeat.
    event.pressureStage = static_cast<std::int64_t>(in_.choose(3));
    event.pressure = in_.unit();
    event.timestamp = machine_.clock().monotonicSeconds();
    machine_.simEvents().enterHardwareEvent(event);
  }

  void devices() {
    const FuzzedDevice& device = kDevices[in_.choose(std::size(kDevices))];
    // The two sides can come apart: a device may leave only HID or only multitouch, or be added
    // while it is still present. The last case reconnects it on HID without removing its
    // multitouch side first.
    switch (in_.choose(4)) {
      case 0:
        addDevice(device);
        return;
      case 1:
        machine_.simHID().remove(device.locationId);
        return;
      case 2:
        machine_.simMultitouch().removeDevice(device.id);
        return;
      case 3:
        machine_.simHID().remove(device.locationId);
        addDevice(device);
        return;
    }
  }

  void surroundings() {
    switch (in_.choose(4)) {
      case 0:
        // A set flag means no pointer position at all, and no coordinates are then read from the
        // input.
        machine_.simEvents().setPointer(in_.flag() ? std::nullopt
                                                   : std::optional<EventLocation>(position()));
        return;
      case 1:
        machine_.simCursors().setCurrent(
            in_.flag() ? std::nullopt
                       : std::optional<tavrin::platform::CursorHotSpot>(
                             in_.flag() ? tavrin::sim::SimCursors::kPointingHand
                                        : tavrin::sim::SimCursors::kArrow));
        return;
      case 2:
        machine_.simEvents().setKeys(modifiers());
        return;
      case 3:
        // Rarely: a wake or session change relaunches the application, which ends the run.
        if (in_.byte() != 255) return;
        machine_.simWorkspace().post(
            {in_.flag() ? tavrin::platform::WorkspaceNotificationName::didWake
                        : tavrin::platform::WorkspaceNotificationName::sessionDidBecomeActive,
             {}});
        return;
    }
  }

  // Installed as the process's platform for as long as the run lives.
  struct Installed {
    // Ties the installed platform to this object's lifetime. Copying is deleted because the copy's
    // destructor would uninstall the platform while the original still needs it.
    explicit Installed(SimMachine& machine) { tavrin::platform::installPlatform(&machine); }
    ~Installed() { tavrin::platform::installPlatform(nullptr); }
    Installed(const Installed&) = delete;
    Installed& operator=(const Installed&) = delete;
  };

  // In this order: the application ends first, the machine last.
  ByteReader& in_;
  SimMachine machine_;
  // Members are built in this order and destroyed in reverse, so the platform is installed before
  // host_ is built and withdrawn only after it is gone, while machine_ still exists.
  Installed installed_{machine_};
  tavrin::fuzz::FreshProcess fresh_;
  tavrin::ApplicationHost host_{machine_};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ByteReader in(data, size);
  EngineRun run(in);
  // Only Terminated counts as a normal end, and finish is then skipped. Any other exception leaves
  // this function, so the fuzzer reports it. run lives outside the try block and is destroyed on
  // return either way.
  try {
    run.configure();
    run.launch();
    while (!in.empty()) run.step();
    run.finish();
  } catch (const tavrin::sim::Terminated&) {
    // The application quit (a relaunch, the tap failing): the rest of the input has no reader.
  }
  return 0;
}
