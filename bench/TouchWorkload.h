#pragma once

#include <cstdint>
#include <vector>

#include "Platform/MTTouch.h"
#include "Platform/WindowEvent.h"
#include "Platform/sim/SimMachine.h"
#include "Tavrin/settings/SettingsCatalogue.h"
#include "Tavrin/touch/DevicesModel.h"
#include "Tavrin/touch/MTTouchTracker.h"
#include "Tavrin/touch/NSTouchTracker.h"

// Realistic inputs for the touch trackers, shared by the benchmarks and the allocation tests:
// a hand landing, resting, moving and lifting, frame by frame.
namespace tavrin::bench {

inline constexpr std::uint64_t kBuiltInTrackpadId = 0x0200000001000000;
inline constexpr float kSurfaceWidth = 160;
inline constexpr float kSurfaceHeight = 100;

// One contact frame as the framework delivers it.
struct ContactFrame {
  std::vector<platform::MTTouch> contacts{};
  double timestamp = 0;
};

// A multitouch tracker on the built-in trackpad of a simulated machine, with default settings:
// every filter is on, so a frame takes the longest path.
struct MTTrackerRig {
  sim::SimMachine machine;
  SettingsCatalogue settings{machine};
  DevicesModel devices{std::optional<std::string>("MacBookPro18,3")};
  MTTouchTracker tracker{devices, machine.multitouchFramework(), machine.systemLog(), settings};
  platform::MTDeviceRef device = nullptr;

  MTTrackerRig() {
    machine.simMultitouch().addDevice({.id = kBuiltInTrackpadId,
                                       .builtIn = true,
                                       .force = true,
                                       .width = static_cast<std::int32_t>(kSurfaceWidth),
                                       .height = static_cast<std::int32_t>(kSurfaceHeight)});
    devices.addMultitouchDevice(kBuiltInTrackpadId, DeviceType::internalTrackpad2);
    device = machine.multitouchFramework().MTDeviceCreateFromDeviceID(kBuiltInTrackpadId);
  }

  std::optional<TouchEvent> process(const ContactFrame& frame) {
    return tracker.processFrame(device, frame.contacts.data(),
                                static_cast<std::int32_t>(frame.contacts.size()), frame.timestamp);
  }
};

inline platform::MTTouch contactAt(std::int32_t pathIndex, std::uint32_t stage, float x, float y,
                                   float vx, float vy, double began) {
  platform::MTTouch touch{};
  touch.timestamp = began;
  touch.pathIndex = pathIndex;
  touch.stage = stage;
  touch.normalizedVector = {{x, y}, {vx, vy}};
  touch.zTotal = 1.0f;
  touch.majorAxis = 10.0f;
  touch.minorAxis = 8.0f;
  touch.absoluteVector = {{x * kSurfaceWidth, y * kSurfaceHeight}, {0, 0}};
  return touch;
}

// `fingers` fingers (1 to 10) in the middle of the surface: landing over three starting frames,
// resting for `touchingFrames` / 2 frames, moving for as many, lifting over three ending frames,
// then one empty frame. 100 Hz.
inline std::vector<ContactFrame> handCycle(int fingers, int touchingFrames) {
  std::vector<ContactFrame> frames;
  const double began = 1000.0;
  auto add = [&](std::uint32_t stage, float dx, float v) {
    ContactFrame frame{.timestamp = began + 0.01 * static_cast<double>(frames.size())};
    for (int i = 0; i < fingers; ++i) {
      const float x = 0.32f + 0.09f * static_cast<float>(i % 5) + dx;
      const float y = i < 5 ? 0.4f : 0.55f;
      frame.contacts.push_back(contactAt(i + 1, stage, x, y, v, 0, began));
    }
    frames.push_back(frame);
  };
  for (std::uint32_t stage : {1u, 2u, 3u}) add(stage, 0, 0);
  for (int i = 0; i < touchingFrames / 2; ++i) add(4, 0, 0);
  for (int i = 0; i < touchingFrames / 2; ++i) {
    add(4, 0.0005f * static_cast<float>(i % 10), 0.3f);
  }
  for (std::uint32_t stage : {5u, 6u, 7u}) add(stage, 0, 0);
  frames.push_back({.timestamp = began + 0.01 * static_cast<double>(frames.size())});
  return frames;
}

// Two fingers working above a thumb resting at the near edge and a palm at the side: the
// resting-thumb and palm rejection paths. The fingers land, move and lift while the thumb and
// palm stay.
inline std::vector<ContactFrame> restingHandCycle(int touchingFrames) {
  std::vector<ContactFrame> frames;
  const double began = 2000.0;
  auto add = [&](std::uint32_t stage, float v) {
    ContactFrame frame{.timestamp = began + 0.01 * static_cast<double>(frames.size())};
    frame.contacts.push_back(contactAt(8, 4, 0.5f, 0.04f, 0, 0, began));  // thumb
    frame.contacts.push_back(contactAt(9, 4, 0.92f, 0.5f, 0, 0, began));  // palm
    frame.contacts.push_back(contactAt(1, stage, 0.45f, 0.5f, v, 0, began));
    frame.contacts.push_back(contactAt(2, stage, 0.55f, 0.5f, v, 0, began));
    frames.push_back(frame);
  };
  for (std::uint32_t stage : {1u, 2u, 3u}) add(stage, 0);
  for (int i = 0; i < touchingFrames; ++i) add(4, i % 2 == 0 ? 0.3f : 0);
  for (std::uint32_t stage : {5u, 6u, 7u}) add(stage, 0);
  return frames;
}

inline platform::WindowEvent gestureEventOf(double timestamp,
                                            const platform::PlatformTouchList& touches) {
  platform::EventRecord record;
  record.type = platform::EventType::gesture;
  record.timestamp = timestamp;
  record.deviceId = 42;
  record.touches = touches;
  return platform::WindowEvent::fromEventRecord(record);
}

// The gesture events of `fingers` fingers: began, stationary for `touchingFrames` / 2 events,
// moved for as many, ended, then an event without touches.
inline std::vector<platform::WindowEvent> gestureCycle(int fingers, int touchingFrames) {
  std::vector<platform::WindowEvent> events;
  auto add = [&](std::int64_t phase) {
    platform::PlatformTouchList touches;
    for (int i = 0; i < fingers; ++i) {
      touches.push_back({.normalizedPosition = {0.32 + 0.09 * (i % 5), i < 5 ? 0.4 : 0.55},
                         .phase = phase,
                         .deviceSize = {460, 330},
                         .identity = {0x7f0000001000 + 0x40 * i}});
    }
    events.push_back(gestureEventOf(500.0 + 0.01 * static_cast<double>(events.size()), touches));
  };
  add(1);
  for (int i = 0; i < touchingFrames / 2; ++i) add(4);
  for (int i = 0; i < touchingFrames / 2; ++i) add(2);
  add(8);
  events.push_back(gestureEventOf(500.0 + 0.01 * static_cast<double>(events.size()), {}));
  return events;
}

}  // namespace tavrin::bench
