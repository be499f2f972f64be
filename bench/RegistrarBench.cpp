// One contact frame through a device registrar's frame callback, as the framework calls it: the
// tracker, then the gestures that are on; the viewer off.

#include <benchmark/benchmark.h>

#include "Tavrin/devices/MTMouseRegistrar.h"
#include "Tavrin/devices/MTTrackpadRegistrar.h"
#include "Tavrin/gestures/ClickRecognizer.h"
#include "Tavrin/gestures/ForceRecognizer.h"
#include "Tavrin/policy/ApplicationToggle.h"
#include "Tavrin/synthesis/Clicker.h"
#include "bench/AllocationCounter.h"
#include "bench/TouchWorkload.h"

namespace tavrin::bench {
namespace {

// Must differ from kBuiltInTrackpadId, as both devices live on one machine. The simulated device,
// the devices model and the device lookup all use this same ID.
constexpr std::uint64_t kMouseId = 0x0400000012345678;

// Satisfies the registrars' viewer parameter while doing no work of its own.
class NoViewer : public TouchViewer {
 public:
  void showTouches(const TouchEvent&) override {}
};

// A simulated machine installed first, so that everything after it is made on it.
struct InstalledMachine {
  sim::SimMachine machine;
  InstalledMachine() {
    platform::installPlatform(&machine);
    // The resets come before the first call of shared() below, so that the settings switched on
    // here are those of this rig and not of an earlier benchmark.
    SettingsCatalogue::resetForTesting();
    Clicker::resetForTesting();
    SettingsCatalogue::shared().trackpadThreeClick.setEnabled(true);
    SettingsCatalogue::shared().mouseThreeClick.setEnabled(true);
    viewerActive().store(false);
    machine.simMultitouch().addDevice({.id = kBuiltInTrackpadId,
                                       .builtIn = true,
                                       .force = true,
                                       .width = static_cast<std::int32_t>(kSurfaceWidth),
                                       .height = static_cast<std::int32_t>(kSurfaceHeight)});
    machine.simMultitouch().addDevice({.id = kMouseId,
                                       .family = 112,
                                       .width = static_cast<std::int32_t>(kSurfaceWidth),
                                       .height = static_cast<std::int32_t>(kSurfaceHeight)});
  }
  // The shared objects are reset while the machine is still installed, and the platform pointer is
  // cleared last. The `machine` member outlives this body, so it is still there for each step.
  ~InstalledMachine() {
    Clicker::resetForTesting();
    SettingsCatalogue::resetForTesting();
    platform::installPlatform(nullptr);
  }
};

struct RegistrarRig : InstalledMachine {
  DevicesModel devices{std::optional<std::string>("MacBookPro18,3")};
  ClickRecognizer clicks;
  ForceRecognizer force;
  ApplicationToggle toggle;
  NoViewer viewer;
  MTTrackpadRegistrar trackpad{devices, toggle, clicks, force, viewer};
  MTMouseRegistrar mouse{devices, toggle, clicks, viewer};

  RegistrarRig() {
    devices.addMultitouchDevice(kBuiltInTrackpadId, DeviceType::internalTrackpad2);
    devices.addMultitouchDevice(kMouseId, DeviceType::magicMouse2);
    // A registrar takes the frames of its registered devices only.
    trackpad.registerDevice(
        machine.multitouchFramework().MTDeviceCreateFromDeviceID(kBuiltInTrackpadId),
        kBuiltInTrackpadId);
    mouse.registerDevice(kMouseId);
  }
};

// Three fingers landing, then resting.
std::vector<ContactFrame> restingThree(int frames) {
  // Frames 0 to 2 have stage 3 and later ones stage 4. The fingers stay at x = 0.35, 0.50 and
  // 0.65, 10 ms apart in time, so only the time stamp changes once they rest.
  std::vector<ContactFrame> out;
  for (int f = 0; f < frames; ++f) {
    ContactFrame frame{.timestamp = 1000.0 + 0.01 * f};
    for (int i = 0; i < 3; ++i) {
      frame.contacts.push_back(
          contactAt(i + 1, f < 3 ? 3 : 4, 0.35f + 0.15f * static_cast<float>(i), 0.5f, 0, 0, 1000));
    }
    out.push_back(frame);
  }
  return out;
}

// One finger resting on a mouse that moves under it: the finger quivers by a unit as the mouse
// shakes it, 1000 frames a second.
std::vector<ContactFrame> restingOne(int frames) {
  std::vector<ContactFrame> out;
  for (int f = 0; f < frames; ++f) {
    const float quiver = static_cast<float>(f % 2) / kSurfaceWidth;
    out.push_back({.contacts = {contactAt(1, f < 3 ? 3 : 4, 0.45f + quiver, 0.6f, 0, 0, 1000)},
                   .timestamp = 1000.0 + 0.001 * f});
  }
  return out;
}

template <class Callback>
void run(benchmark::State& state, const std::vector<ContactFrame>& frames, Callback callback,
         platform::MTDeviceRef device, void* context) {
  std::size_t next = 3;  // after the landing: the steady state
  for (std::size_t i = 0; i < next; ++i) {
    callback(device, frames[i].contacts.data(),
             static_cast<std::int32_t>(frames[i].contacts.size()), frames[i].timestamp, 0, context);
  }
  const AllocationCounter counter;
  for (auto _ : state) {
    const ContactFrame& frame = frames[next];
    callback(device, frame.contacts.data(), static_cast<std::int32_t>(frame.contacts.size()),
             frame.timestamp, 0, context);
    if (++next == frames.size()) next = 3;
  }
  state.counters["allocs/frame"] =
      benchmark::Counter(static_cast<double>(counter.count()), benchmark::Counter::kAvgIterations);
}

void MTTrackpadRegistrar_frame_threeRestingClickOn(benchmark::State& state) {
  // The library may call this function several times while it settles on an iteration count; each
  // call gets a new rig and its own landing.
  RegistrarRig rig;
  run(state, restingThree(400), &MTTrackpadRegistrar::frameCallback,
      rig.machine.multitouchFramework().MTDeviceCreateFromDeviceID(kBuiltInTrackpadId),
      &rig.trackpad);
}
BENCHMARK(MTTrackpadRegistrar_frame_threeRestingClickOn);

void MTMouseRegistrar_frame_threeRestingClickOn(benchmark::State& state) {
  RegistrarRig rig;
  run(state, restingThree(400), &MTMouseRegistrar::frameCallback,
      rig.machine.multitouchFramework().MTDeviceCreateFromDeviceID(kMouseId), &rig.mouse);
}
BENCHMARK(MTMouseRegistrar_frame_threeRestingClickOn);

// The gestures a user of a mouse and a pad chooses: the centre click and the three-finger tap.
void MTMouseRegistrar_frame_oneRestingCenterAndTapOn(benchmark::State& state) {
  RegistrarRig rig;
  SettingsCatalogue::shared().mouseThreeClick.setEnabled(false);
  SettingsCatalogue::shared().mouseOneCenter.setEnabled(true);
  SettingsCatalogue::shared().mouseThreeTap.setEnabled(true);
  run(state, restingOne(400), &MTMouseRegistrar::frameCallback,
      rig.machine.multitouchFramework().MTDeviceCreateFromDeviceID(kMouseId), &rig.mouse);
}
BENCHMARK(MTMouseRegistrar_frame_oneRestingCenterAndTapOn);

}  // namespace
}  // namespace tavrin::bench
