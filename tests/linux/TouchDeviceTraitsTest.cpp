/*
 * Checks how an evdev description is turned into traits: the kind of touch device, force support,
 * whether it is built in, and the ids derived from it. No real device is opened; each case starts
 * from the same plain multitouch description and changes only the capabilities or identity strings
 * that should tip the decision.
 */
#include "Platform/linux/input/TouchDeviceTraits.h"

#include <gtest/gtest.h>

#include "Platform/linux/input/VirtualDeviceMarker.h"

namespace tavrin::linux_os {
namespace {

// Has slots, tracking ids and both positions but no property, key or relative axis. Alone it
// classifies as none, so whatever a test adds is what changes the result.
EvdevDeviceInfo multitouch() {
  EvdevDeviceInfo info;
  info.name = "Touch Device";
  for (unsigned code : {ABS_MT_SLOT, ABS_MT_TRACKING_ID, ABS_MT_POSITION_X, ABS_MT_POSITION_Y}) {
    info.axes[code] = EvdevAxis{true, 0, 0, 1000, 10};
  }
  return info;
}

TEST(TouchDeviceTraits, DevicesAreChosenByTheirCapabilities) {
  EvdevDeviceInfo clickpad = multitouch();
  clickpad.properties.set(INPUT_PROP_BUTTONPAD);
  EXPECT_EQ(classify(clickpad), TouchDeviceKind::touchpad);

  EvdevDeviceInfo pointer = multitouch();
  pointer.properties.set(INPUT_PROP_POINTER);
  EXPECT_EQ(classify(pointer), TouchDeviceKind::touchpad);

  EvdevDeviceInfo finger = multitouch();
  finger.keys.set(BTN_TOOL_FINGER);
  EXPECT_EQ(classify(finger), TouchDeviceKind::touchpad);

  // Relative X and Y motion next to the touch axes makes it a mouse with a touch surface, without
  // any pointer property.
  EvdevDeviceInfo mouse = multitouch();
  mouse.relative.set(REL_X);
  mouse.relative.set(REL_Y);
  EXPECT_EQ(classify(mouse), TouchDeviceKind::multitouchMouse);

  // Copied from a description just accepted as a touchpad, so the direct property alone rules it
  // out. The pen key does the same for the tablet below.
  EvdevDeviceInfo screen = pointer;
  screen.properties.set(INPUT_PROP_DIRECT);
  EXPECT_EQ(classify(screen), TouchDeviceKind::none);

  EvdevDeviceInfo tablet = pointer;
  tablet.keys.set(BTN_TOOL_PEN);
  EXPECT_EQ(classify(tablet), TouchDeviceKind::none);

  // Protocol A (no slots) is assembled by position; without multitouch positions there is
  // nothing to assemble.
  EvdevDeviceInfo protocolA = pointer;
  // A default EvdevAxis stands for an axis the device does not report.
  protocolA.axes[ABS_MT_SLOT] = {};
  protocolA.axes[ABS_MT_TRACKING_ID] = {};
  EXPECT_EQ(classify(protocolA), TouchDeviceKind::touchpad);
  EvdevDeviceInfo singleTouch = pointer;
  singleTouch.axes[ABS_MT_POSITION_X] = {};
  EXPECT_EQ(classify(singleTouch), TouchDeviceKind::none);
  EXPECT_EQ(whyNotTouchDevice(singleTouch),
            "it reports no multitouch positions (ABS_MT_POSITION_X/Y)");
  // Slots remain here while the tracking ids are gone. Unlike protocol A, which lacks both, this
  // mix is refused.
  EvdevDeviceInfo untracked = pointer;
  untracked.axes[ABS_MT_TRACKING_ID] = {};
  EXPECT_EQ(classify(untracked), TouchDeviceKind::none);

  EXPECT_EQ(classify(multitouch()), TouchDeviceKind::none);  // neither pointer nor pad
}

TEST(TouchDeviceTraits, TheProjectsOwnVirtualDevicesAreNeverTouchDevices) {
  EvdevDeviceInfo clone = multitouch();
  clone.properties.set(INPUT_PROP_BUTTONPAD);
  // Either mark is enough: the prefix in phys, whatever follows it, or the suffix on the name.
  // Without them both descriptions would be touchpads, by their button pad and pointer properties.
  clone.phys = kVirtualDevicePhysPrefix;
  clone.phys += "event4";
  EXPECT_EQ(classify(clone), TouchDeviceKind::none);
  EvdevDeviceInfo named = multitouch();
  named.properties.set(INPUT_PROP_POINTER);
  named.name += kVirtualDeviceNameSuffix;
  EXPECT_EQ(classify(named), TouchDeviceKind::none);
}

TEST(TouchDeviceTraits, ForceComesFromAPressurePadAPressureResolutionOrAKnownTrackpad) {
  EvdevDeviceInfo info = multitouch();
  // A pressure axis alone proves no force: the range 0 to 255 with resolution 0 is refused, and
  // the same axis with resolution 1 is accepted.
  info.axes[ABS_MT_PRESSURE] = {true, 0, 0, 255, 0};
  EXPECT_FALSE(supportsForce(info));
  info.axes[ABS_MT_PRESSURE].resolution = 1;
  EXPECT_TRUE(supportsForce(info));

  EvdevDeviceInfo pad = multitouch();
  pad.properties.set(kInputPropPressurePad);
  EXPECT_TRUE(supportsForce(pad));

  EvdevDeviceInfo apple = multitouch();
  // No pressure axis or property is set, so the pair of vendor and product decides alone.
  apple.vendor = 0x004C;
  apple.product = 0x0265;
  EXPECT_TRUE(supportsForce(apple));
  apple.vendor = 0x05AC;
  apple.product = 0x030E;  // the first Magic Trackpad senses no force
  EXPECT_FALSE(supportsForce(apple));
}

TEST(TouchDeviceTraits, BuiltInByIntegrationElseByBus) {
  EvdevDeviceInfo info = multitouch();
  info.properties.set(INPUT_PROP_BUTTONPAD);
  info.bustype = BUS_I2C;
  EXPECT_TRUE(isBuiltIn(info, std::nullopt));
  // A given integration value overrules the bus in both directions: external beats I2C here, and
  // internal beats USB below.
  EXPECT_FALSE(isBuiltIn(info, "external"));
  info.bustype = BUS_USB;
  EXPECT_FALSE(isBuiltIn(info, std::nullopt));
  EXPECT_TRUE(isBuiltIn(info, "internal"));
  info.bustype = BUS_RMI;
  EXPECT_TRUE(isBuiltIn(info, std::nullopt));
  // A MacBook's pad on USB, by its driver's name.
  info.bustype = BUS_USB;
  info.name = "bcm5974";
  EXPECT_TRUE(isBuiltIn(info, std::nullopt));
}

TEST(TouchDeviceTraits, LocationsStayForTheSameDeviceAndDifferBetweenTwins) {
  EvdevDeviceInfo trackpad = multitouch();
  trackpad.bustype = BUS_BLUETOOTH;
  trackpad.vendor = 0x004C;
  trackpad.product = 0x0265;
  trackpad.uniq = "aa:bb:cc:dd:ee:01";
  trackpad.phys = "00:1a:7d:da:71:13";  // the adapter: the same for every device on it
  // Reconnected: a new HID instance and new input numbers.
  const std::uint32_t first = locationIdFor(
      trackpad, "/sys/devices/virtual/misc/uhid/0005:004C:0265.0001/input/input5/event3");
  // Only the path differs, in its HID instance, input and event numbers. With uniq present these
  // must not reach the id, or a reconnected device would look like a new one.
  EXPECT_EQ(first, locationIdFor(
                       trackpad,
                       "/sys/devices/virtual/misc/uhid/0005:004C:0265.0007/input/input9/event6"));
  EvdevDeviceInfo twin = trackpad;
  twin.uniq = "aa:bb:cc:dd:ee:02";
  // The twins share vendor, product and phys, so uniq has to be what separates them.
  EXPECT_NE(first, locationIdFor(twin, ""));

  EvdevDeviceInfo usb = multitouch();
  usb.phys = "usb-0000:00:14.0-2/input0";
  EvdevDeviceInfo otherPort = usb;
  // Without uniq, phys takes over, and the port number 2 or 3 in it tells two equal devices apart.
  otherPort.phys = "usb-0000:00:14.0-3/input0";
  EXPECT_NE(locationIdFor(usb, ""), locationIdFor(otherPort, ""));

  // Neither uniq nor phys: the sysfs path without the kernel's numbering.
  EvdevDeviceInfo bare = multitouch();
  // The endings input6/event5 and input12/event9 are ignored, while serio1 against serio2 in the
  // next check still makes a difference.
  EXPECT_EQ(locationIdFor(bare, "/sys/devices/platform/i8042/serio1/input/input6/event5"),
            locationIdFor(bare, "/sys/devices/platform/i8042/serio1/input/input12/event9"));
  EXPECT_NE(locationIdFor(bare, "/sys/devices/platform/i8042/serio1/input/input6/event5"),
            locationIdFor(bare, "/sys/devices/platform/i8042/serio2/input/input6/event5"));
}

TEST(TouchDeviceTraits, MultitouchIdsCarryTheKindCodeOverTheLocation) {
  TouchDeviceTraits traits{TouchDeviceKind::touchpad, true, false, 0x12345678};
  // The code sits in the top byte and the location in the low 32 bits: 03 over 12345678.
  EXPECT_EQ(multitouchIdFor(traits), 0x0300000012345678u);
  traits.locationId = 0x01000000;
  // The code also depends on the location: with the other traits unchanged, this one turns 03 into
  // 02. Clearing builtIn then gives 04 over the same location.
  EXPECT_EQ(multitouchIdFor(traits), 0x0200000001000000u);
  traits.builtIn = false;
  EXPECT_EQ(multitouchIdFor(traits), 0x0400000001000000u);
}

}  // namespace
}  // namespace tavrin::linux_os
