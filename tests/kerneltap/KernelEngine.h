#pragma once

// The engine's interception path on the kernel's devices, composed as the program composes it
// (the event services, the program's input devices, the device listener) or on a reader of the
// test's own; the simulated machine stands in for every other port.
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/linux/input/EvdevOutputs.h"
#include "Platform/linux/input/EvdevReader.h"
#include "Platform/linux/input/EvdevTapBridge.h"
#include "Platform/linux/input/InputAccess.h"
#include "Platform/linux/input/LinuxEventServices.h"
#include "Platform/linux/system/ThreadDispatch.h"
#include "Platform/sim/SimMachine.h"
#include "Programs/InputDevices.h"
#include "Tavrin/devices/DeviceListener.h"
#include "Tavrin/gestures/ClickRecognizer.h"
#include "Tavrin/gestures/ForceRecognizer.h"
#include "Tavrin/interception/MainEventTap.h"
#include "Tavrin/policy/ApplicationToggle.h"
#include "Tavrin/settings/SettingsCatalogue.h"
#include "Tavrin/synthesis/Clicker.h"
#include "Tavrin/touch/Device.h"
#include "Tavrin/touch/TouchViewer.h"
#include "tests/kerneltap/KernelDevices.h"

namespace tavrin::linux_os::kernel {

inline constexpr const char* kPadName = "Tavrin test clickpad";
inline constexpr const char* kPointerName = "Tavrin virtual pointer";

class StderrLog : public platform::SystemLog {
 public:
  void write(platform::SystemLogLevel level, std::string_view text) override {
    std::fprintf(stderr, "syslog %s %.*s\n", platform::toString(level),
                 static_cast<int>(text.size()), text.data());
  }
};

// The simulated machine for every port but the event services, which are the real ones.
class KernelMachine : public sim::SimMachine {
 public:
  explicit KernelMachine(platform::EventServices& services) : services_(services) {}
  platform::EventServices& eventServices() override { return services_; }

 private:
  platform::EventServices& services_;
};

// A failed tap would send the user to the permission settings; here it only notes it.
class NoPane : public AccessibilityPaneOpener {
 public:
  void openAccessibilityPane() override { std::fprintf(stderr, "accessibility pane asked for\n"); }
};

// The touch viewer is never on here.
class NoViewer : public TouchViewer {
 public:
  void showTouches(const TouchEvent&) override {}
};

// The engine's interception path with the chosen gestures, on the kernel's devices: read by the
// test's own reader, by the program's evdev reader through the bridge, or by the program's own
// input devices (every touch device fed to the tap) with the engine's device listener on them,
// whose registrars take the contact frames from the multitouch framework, as the program runs.
class Engine {
 public:
  enum class Reading { testReader, evdevReader, programDevices };
  // The listener registers a device this long after it saw it (a second in the program).
  static constexpr double kRegistrationDelaySeconds = 0.05;

  // `access`: where the program's own input devices come from (the input service, or the nodes
  // opened here); none: opened here, the outputs made with uinput.
  Engine(const std::vector<std::string>& gestures, const std::vector<std::string>& nodes,
         Reading reading = Reading::testReader, InputAccess* access = nullptr)
      : services(log, access != nullptr ? access->outputs() : outputs,
                 {.readX11 = false, .readKeyboards = false}),
        machine(services),
        installed_(install(machine, gestures)),
        access_(access),
        tap(toggle, recognizer, force, nullptr, pane) {
    switch (reading) {
      case Reading::testReader:
        testReader.emplace(services, nodes);
        break;
      case Reading::evdevReader:
        evdevReader.emplace();
        for (const std::string& node : nodes) evdevReader->open(node);
        bridge.emplace(*evdevReader, services);
        break;
      case Reading::programDevices:
        if (access != nullptr) {
          inputDevices.emplace(
              [access](const std::string& node) { return access->openEventNode(node); });
        } else {
          inputDevices.emplace();
        }
        inputDevices->feedTap(services);
        // As the program: taken back while the session was inactive, the devices are opened
        // again once it is active.
        if (access != nullptr) {
          access->setAvailabilityHandler([this](bool available) {
            if (available) inputDevices->reopenDevices();
          });
        }
        break;
    }
    tap.startTap();
    if (reading == Reading::programDevices) {
      deviceQueue = dispatch.makeSerialQueue(DeviceListener::kDeviceQueueLabel,
                                             platform::QueuePriority::userInteractive);
      listener.emplace(
          toggle, recognizer, force, viewer,
          TouchPorts{inputDevices->multitouch(), inputDevices->hid(), inputDevices->registry(),
                     dispatch, log, SettingsCatalogue::shared()},
          *deviceQueue, kRegistrationDelaySeconds);
    }
  }
  ~Engine() {
    if (access_ != nullptr) access_->setAvailabilityHandler({});  // it would reopen the devices
    // As the program ends: no contact frame reaches the registrars once they go; the listener
    // ends its queued work and its HID manager before the queue and the devices it uses go.
    if (inputDevices) inputDevices->stopContactFrames();
    listener.reset();
    deviceQueue.reset();
    inputDevices.reset();
    bridge.reset();
    evdevReader.reset();
    if (testReader) testReader->stop();
    Clicker::resetForTesting();
    SettingsCatalogue::resetForTesting();
    platform::installPlatform(nullptr);
  }
  Reader& reader() { return *testReader; }

  // Waits until the listener registered the device as a multi-touch mouse, the devices model
  // knowing it for one; the main queue runs meanwhile, as the program's main thread runs it.
  bool waitForMouseRegistration(std::uint64_t deviceId) {
    return eventually([&] {
      dispatch.mainQueue().runDue();
      return listener->mouseRegistrar().isRegistered(deviceId) &&
             listener->devicesModel().typeForLocation(locationIdForMultitouchId(deviceId)) ==
                 DeviceType::magicMouse;
    });
  }

  StderrLog log;
  UinputOutputs outputs;
  LinuxEventServices services;
  KernelMachine machine;

 private:
  static bool install(KernelMachine& machine, const std::vector<std::string>& gestures) {
    platform::installPlatform(&machine);
    SettingsCatalogue::resetForTesting();
    Clicker::resetForTesting();
    for (const std::string& gesture : gestures) machine.simSettings().seed(gesture, true);
    return true;
  }
  [[maybe_unused]] bool installed_;
  InputAccess* access_;

 public:
  ApplicationToggle toggle;
  ClickRecognizer recognizer;
  ForceRecognizer force;
  NoPane pane;
  NoViewer viewer;
  MainEventTap tap;
  std::optional<Reader> testReader;
  std::optional<EvdevReader> evdevReader;
  std::optional<EvdevTapBridge> bridge;
  linux_os::ThreadDispatch dispatch;
  std::optional<programs::InputDevices> inputDevices;
  std::unique_ptr<platform::DispatchQueue> deviceQueue;
  std::optional<DeviceListener> listener;
};

}  // namespace tavrin::linux_os::kernel
