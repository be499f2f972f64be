// Runs inside a qemu guest with the tap's tests: the program's input devices on the real kernel.
// Which devices they open, and let go, is read from the descriptors the process holds.
#include <gtest/gtest.h>

#include <cstdio>

#include "Platform/linux/input/EvdevOutputs.h"
#include "Platform/linux/input/LinuxEventServices.h"
#include "Platform/linux/input/LinuxMultitouchFramework.h"
#include "Platform/linux/input/VirtualDeviceMarker.h"
#include "Programs/InputDevices.h"
#include "tests/kerneltap/KernelDevices.h"

namespace tavrin::linux_os::kernel {
namespace {

using guest::GuestDevice;

class StderrLog : public platform::SystemLog {
 public:
  void write(platform::SystemLogLevel level, std::string_view text) override {
    std::fprintf(stderr, "syslog %s %.*s\n", platform::toString(level),
                 static_cast<int>(text.size()), text.data());
  }
};

// A tap that passes every event: while it exists, the devices handed to the services are grabbed.
class PassingTap {
 public:
  explicit PassingTap(LinuxEventServices& services) : services_(services) {
    tap_ = services_.CGEventTapCreate(
        platform::EventTapLocation::session, platform::EventTapPlacement::headInsert,
        platform::EventTapOptions::defaultTap, ~std::uint64_t{0}, &PassingTap::pass, nullptr);
    source_ = services_.CFMachPortCreateRunLoopSource(tap_, 0);
    services_.CFRunLoopAddSourceToCurrentRunLoop(source_);
    services_.CGEventTapEnable(tap_, true);
  }
  ~PassingTap() { services_.CFRunLoopSourceInvalidate(source_); }
  bool made() const { return tap_ != 0; }

 private:
  static platform::EventRecord* pass(platform::EventType, platform::EventRecord* event, void*) {
    return event;
  }
  LinuxEventServices& services_;
  platform::EventTapRef tap_ = 0;
  platform::RunLoopSourceRef source_ = 0;
};

// The framework's handle of the device at this node; nullptr for none.
platform::MTDeviceRef handleAt(LinuxMultitouchFramework& framework, const std::string& node) {
  for (const platform::MTDeviceRef handle : framework.MTDeviceCreateList()) {
    const std::shared_ptr<EvdevDevice> device = framework.evdevDevice(handle);
    if (device && device->devnode() == node) return handle;
  }
  return nullptr;
}

// Touchpads and multi-touch mice present at the start are opened and fed to the tap, one plugged
// in later too; one unplugged is let go (its descriptor closed, the tap's registration and grab
// gone, the framework's device silent); keyboards, plain mice and this program's own devices
// are never held open. The test holds no node open itself, so the process's descriptors are
// exactly what the input devices hold.
TEST(InputDevicesKernel, OpensTouchDevicesFollowsThemInAndOutAndLeavesTheRestAlone) {
  ASSERT_TRUE(waitUntilNoVirtualDevices());
  auto pad = GuestDevice::clickpad({.name = "Tavrin present clickpad"});
  auto mouse = GuestDevice::magicMouse("aa:bb:cc:dd:ee:20");
  auto keyboard = GuestDevice::keyboard("Tavrin test keyboard");
  auto plain = GuestDevice::plainMouse("Tavrin plain mouse");
  auto own = GuestDevice::clickpad(
      {.name = "Tavrin own clickpad", .phys = std::string(kVirtualDevicePhysPrefix) + "test"});
  const std::string padNode = findNode("Tavrin present clickpad");
  const std::string mouseNode = findNode(GuestDevice::kMagicMouseName, "", false, 10);
  const std::string keyboardNode = findNode("Tavrin test keyboard");
  const std::string plainNode = findNode("Tavrin plain mouse");
  const std::string ownNode = findNode("Tavrin own clickpad", "tavrin-virtual/", true);
  ASSERT_FALSE(padNode.empty() || mouseNode.empty() || keyboardNode.empty() || plainNode.empty() ||
               ownNode.empty());
  ASSERT_TRUE(heldEventNodes().empty());

  StderrLog log;
  UinputOutputs outputs;
  LinuxEventServices services(log, outputs, {.readX11 = false, .readKeyboards = false});
  PassingTap tap(services);
  ASSERT_TRUE(tap.made());
  {
    programs::InputDevices devices;
    devices.feedTap(services);
    EXPECT_TRUE(eventually([&] { return services.grabbedDeviceCount() == 2; }));
    EXPECT_EQ(heldEventNodes(), (std::set<std::string>{padNode, mouseNode}));
    // The device listener's first look, and a registration: the framework's devices are the two.
    auto& framework = static_cast<LinuxMultitouchFramework&>(devices.multitouch());
    EXPECT_EQ(framework.MTDeviceCreateList().size(), 2u);
    const platform::MTDeviceRef mouseHandle = handleAt(framework, mouseNode);
    ASSERT_NE(mouseHandle, nullptr);
    EXPECT_EQ(framework.MTDeviceStart(mouseHandle, platform::kMTRunModeDefault),
              platform::kMTSuccess);

    // Plugged in later: a keyboard, then a touchpad; the monitor hears them in that order.
    auto laterKeyboard = GuestDevice::keyboard("Tavrin later keyboard");
    auto later = GuestDevice::clickpad({.name = "Tavrin later clickpad", .product = 0x5680});
    const std::string laterKeyboardNode = findNode("Tavrin later keyboard");
    const std::string laterNode = findNode("Tavrin later clickpad");
    ASSERT_FALSE(laterKeyboardNode.empty() || laterNode.empty());
    EXPECT_TRUE(eventually([&] { return services.grabbedDeviceCount() == 3; }))
        << "the clickpad plugged in later was not fed to the tap";
    EXPECT_EQ(heldEventNodes(), (std::set<std::string>{padNode, mouseNode, laterNode}));
    const platform::MTDeviceRef laterHandle = handleAt(framework, laterNode);
    ASSERT_NE(laterHandle, nullptr);
    EXPECT_EQ(framework.MTDeviceStart(laterHandle, platform::kMTRunModeDefault),
              platform::kMTSuccess);

    // Unplugged, one present from the start and the one plugged in later: let go.
    later->unplug();
    mouse->unplug();
    EXPECT_TRUE(eventually([&] { return services.grabbedDeviceCount() == 1; }));
    EXPECT_TRUE(eventually([&] { return heldEventNodes() == std::set<std::string>{padNode}; }))
        << "an unplugged device's descriptor is still open";
    EXPECT_NE(framework.MTDeviceStart(laterHandle, platform::kMTRunModeDefault),
              platform::kMTSuccess);
    EXPECT_NE(framework.MTDeviceStart(mouseHandle, platform::kMTRunModeDefault),
              platform::kMTSuccess);
    EXPECT_EQ(framework.MTDeviceCreateList().size(), 1u);
  }
  // Gone with the program's input devices: every descriptor closed, every grab let go.
  EXPECT_TRUE(heldEventNodes().empty());
  EXPECT_EQ(services.grabbedDeviceCount(), 0u);
}

}  // namespace
}  // namespace tavrin::linux_os::kernel
