#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Platform/sim/SimMachine.h"
#include "Tavrin/devices/DeviceListener.h"
#include "Tavrin/gestures/MouseClickSupport.h"
#include "Tavrin/touch/TouchViewer.h"
#include "tests/support/SimEngine.h"

namespace tavrin::test {

// The devices of the simulated machine the device tests use.
inline constexpr std::uint64_t kMouseLocation = 0x12345678;
inline constexpr std::uint64_t kMouseId = 0x0400000012345678;  // magicMouse2 by HID
inline constexpr std::uint64_t kSecondMouseLocation = 0x22000000;
inline constexpr std::uint64_t kSecondMouseId = 0x0400000022000000;
inline constexpr std::uint64_t kBuiltInLocation = 0x01000000;
inline constexpr std::uint64_t kBuiltInId = 0x0200000001000000;  // internalTrackpad2
inline constexpr std::uint64_t kExternalLocation = 0x00500000;
inline constexpr std::uint64_t kExternalId = 0x0400000000500000;  // magicTrackpad2 by HID

// A simulated machine installed with the process-wide objects the device path makes on first
// use put back to their start: settings, click synthesiser, device queue, mouse centre zone and
// the viewer switch.
class DeviceEngine : public SimEngine {
 public:
  DeviceEngine() { reset(); }
  ~DeviceEngine() { reset(); }

  static void reset() {
    DeviceListener::resetForTesting();
    MouseClickSupport::resetForTesting();
    viewerActive().store(false);
  }

  sim::SimMultitouchFramework& framework() { return machine.simMultitouch(); }

  // A framework device of the given kind with a 1000 × 1000 surface.
  void addMouse(std::uint64_t id) {
    framework().addDevice({.id = id, .family = 112, .width = 1000, .height = 1000});
  }
  void addTrackpad(std::uint64_t id, bool builtIn = true, std::int32_t startStatus = 0) {
    framework().addDevice({.id = id,
                           .family = 98,
                           .builtIn = builtIn,
                           .force = true,
                           .width = 16000,
                           .height = 11500,
                           .startStatus = startStatus});
  }
  void hidMouse(std::uint64_t location) {
    machine.simHID().arrive({.locationId = static_cast<std::int64_t>(location),
                             .vendorId = 0x004C,
                             .productId = 0x0269,
                             .product = "Magic Mouse"});
  }

  // One frame of resting contacts (stage 4 unless given) on the framework's thread.
  int frame(std::uint64_t device, const std::vector<std::pair<float, float>>& points,
            std::uint32_t stage = 4) {
    std::vector<sim::SimContact> contacts;
    std::int32_t path = 1;
    for (const auto& [x, y] : points) {
      contacts.push_back({.pathIndex = path++, .stage = stage, .x = x, .y = y, .zTotal = 1});
    }
    return framework().deliverFrame(device, contacts);
  }

  std::vector<std::string> syslogTexts() const {
    std::vector<std::string> texts;
    for (const sim::Json& value : machine.recorder().valuesOf("syslog")) {
      texts.push_back(value["text"].get<std::string>());
    }
    return texts;
  }
};

// A viewer that counts the events it is handed and whether they came on the main thread.
class CountingViewer : public TouchViewer {
 public:
  explicit CountingViewer(platform::Dispatch& dispatch) : dispatch_(dispatch) {}
  void showTouches(const TouchEvent& event) override {
    ++calls;
    if (dispatch_.isMainThread()) ++onMain;
    lastDevice = event.deviceId;
  }
  std::atomic<int> calls{0};
  std::atomic<int> onMain{0};
  std::atomic<std::int64_t> lastDevice{0};

 private:
  platform::Dispatch& dispatch_;
};

// The main queue of another dispatch, counting the work handed to it.
class CountingMainQueue : public platform::DispatchQueue {
 public:
  explicit CountingMainQueue(platform::DispatchQueue& inner) : inner_(inner) {}
  void async(platform::Task task) override {
    ++count;
    inner_.async(std::move(task));
  }
  void asyncAfter(double seconds, platform::Task task) override {
    ++count;
    inner_.asyncAfter(seconds, std::move(task));
  }
  void sync(const platform::Task& task) override {
    ++count;
    inner_.sync(task);
  }
  const std::string& label() const override { return inner_.label(); }
  std::atomic<int> count{0};

 private:
  platform::DispatchQueue& inner_;
};

class CountingDispatch : public platform::Dispatch {
 public:
  explicit CountingDispatch(platform::Dispatch& inner) : inner_(inner), main_(inner.mainQueue()) {}
  CountingMainQueue& mainQueue() override { return main_; }
  std::unique_ptr<platform::DispatchQueue> makeSerialQueue(std::string label,
                                                           platform::QueuePriority p) override {
    return inner_.makeSerialQueue(std::move(label), p);
  }
  bool isMainThread() const override { return inner_.isMainThread(); }
  std::optional<std::string> currentQueueLabel() const override {
    return inner_.currentQueueLabel();
  }
  std::string currentThreadDescription() const override {
    return inner_.currentThreadDescription();
  }

 private:
  platform::Dispatch& inner_;
  CountingMainQueue main_;
};

}  // namespace tavrin::test
