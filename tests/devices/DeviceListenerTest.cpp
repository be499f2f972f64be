/*
 * Runs DeviceListener on a simulated machine and checks which devices it records and which it
 * registers for touch frames. Devices reach it by two routes, the multitouch framework's list read
 * at start and HID arrivals, and both end in one devicesModel; the mouse and trackpad registrars
 * then take them up after a one-second wait on the simulated clock. Tests therefore set up the
 * machine, start the listener, advance the clock and look at the model, the registrars, the syslog
 * and the number of callbacks a frame reaches. Process-wide state is put back by each
 * DeviceEngine, so every case needs its own.
 */
#include "Tavrin/devices/DeviceListener.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/devices/DeviceTestSupport.h"

namespace tavrin {
namespace {

using test::kBuiltInId;
using test::kBuiltInLocation;
using test::kExternalId;
using test::kExternalLocation;
using test::kMouseId;
using test::kMouseLocation;
using test::kSecondMouseId;
using test::kSecondMouseLocation;

// With vendor and product ids that are not recognised, this product name alone makes a HID device
// count as an internal trackpad.
constexpr const char* kInternalProduct = "Apple Internal Keyboard / Trackpad";

// Holds one machine and at most one listener per test. The listener is not built by the
// constructor, so a test can first add devices or change settings and have them in place at start.
class DeviceListenerTest : public ::testing::Test {
 protected:
  DeviceListenerTest() {
    engine.machine.simWorkspace().bringToFront({"com.example.Modeler", "Modeler"});
  }

  // Builds the toggle and the listener on the first call only; later calls return the same
  // listener.
  DeviceListener& start() {
    if (!listener_) {
      toggle_ = std::make_unique<ApplicationToggle>();
      listener_ = std::make_unique<DeviceListener>(*toggle_, clicks, force, viewer);
    }
    return *listener_;
  }
  // Dereferences without a check, so start() must have run, or listener_ must have been assigned,
  // and it must not have been reset.
  DeviceListener& listener() { return *listener_; }
  void usePrivateFramework(bool on) { engine.settings().usePrivateFramework.setEnabled(on); }
  // Moves the simulated clock. With 0 the time stands still but work already due runs, which is
  // how the tests separate immediate steps from the one-second wait.
  void runFor(double seconds) { engine.machine.runFor(seconds); }
  std::vector<Device> devices() { return listener().devicesModel().devices(); }
  // Counts whole syslog lines equal to text, not substrings, so a changed wording shows up as 0.
  int count(const std::string& text) {
    const auto texts = engine.syslogTexts();
    return static_cast<int>(std::count(texts.begin(), texts.end(), text));
  }

  // Members are destroyed in reverse order: the listener goes first, then the toggle, viewer and
  // recognisers it was given, and the machine last. Keep listener_ at the end and engine at the
  // start.
  test::DeviceEngine engine;
  ClickRecognizer clicks;
  ForceRecognizer force;
  test::CountingViewer viewer{engine.machine.dispatch()};
  std::unique_ptr<ApplicationToggle> toggle_;
  std::unique_ptr<DeviceListener> listener_;
};

TEST_F(DeviceListenerTest, AMouseArrivingByHidIsRegisteredOneSecondLater) {
  start();
  runFor(0.5);
  // The framework must know the id before the registration falls due; the HID report then supplies
  // the matching location, which is the low 32 bits of the id.
  engine.addMouse(kMouseId);
  engine.hidMouse(kMouseLocation);
  EXPECT_EQ(devices(), (std::vector<Device>{{kMouseId, kMouseLocation, DeviceType::magicMouse2}}));

  // The mouse arrived at 0.5 s, so this stops at 1.49 s, just short of its turn at 1.5 s; the
  // further 0.01 s below reaches it.
  runFor(0.99);
  EXPECT_FALSE(listener().mouseRegistrar().isRegistered(kMouseId));
  EXPECT_EQ(engine.frame(kMouseId, {{0.5f, 0.5f}}, 1), 0) << "no callback yet: nothing changes";
  EXPECT_TRUE(listener().mouseRegistrar().tracker().touchBeginTimestamps().empty());

  runFor(0.01);
  EXPECT_TRUE(listener().mouseRegistrar().isRegistered(kMouseId));
  EXPECT_TRUE(listener().devicesModel().magicMouseConnected().get());
  EXPECT_EQ(engine.frame(kMouseId, {{0.5f, 0.5f}}, 1), 1);
  EXPECT_EQ(listener().mouseRegistrar().tracker().touchBeginTimestamps().size(), 1u);
}

TEST_F(DeviceListenerTest, ADevicePresentAtStartIsSeenTwiceAndRegisteredOnce) {
  engine.addMouse(kMouseId);  // the framework lists it as a first-model mouse
  engine.hidMouse(kMouseLocation);
  start();
  runFor(0);
  EXPECT_EQ(devices(), (std::vector<Device>{{kMouseId, kMouseLocation, DeviceType::magicMouse}}))
      << "the list's entry first; the HID report at the same location is ignored";
  runFor(1.0);
  EXPECT_TRUE(listener().mouseRegistrar().isRegistered(kMouseId));
  // One log line and one callback show that the second sighting did not lead to a second
  // registration, which would deliver each frame twice.
  EXPECT_EQ(count("com-brackwell-Tavrin Registered Magic Mouse"), 1);
  EXPECT_EQ(engine.framework().callbackCount(kMouseId), 1);
}

// One value of the setting and whether both trackpads, built-in and external, are then expected in
// the registrar.
struct PrivateFrameworkCase {
  bool usePrivateFramework;
  bool trackpadsRegistered;
};

// Each case on a machine of its own.
TEST(DeviceListenerCases, TrackpadsAreRegisteredOnlyThroughThePrivateFrameworkSetting) {
  // The first element names its type so that the list's element type can be deduced; the elements
  // after it can be bare braces.
  for (const PrivateFrameworkCase c : {PrivateFrameworkCase{false, false}, {true, true}}) {
    SCOPED_TRACE(c.usePrivateFramework);
    test::DeviceEngine engine;
    ClickRecognizer clicks;
    ForceRecognizer force;
    engine.settings().usePrivateFramework.setEnabled(c.usePrivateFramework);
    engine.addTrackpad(kBuiltInId);
    engine.addTrackpad(kExternalId, false);
    engine.addMouse(kMouseId);
    // Same location as the external trackpad already listed, so it adds no entry: two trackpads
    // and one mouse make the 3 expected below.
    engine.machine.simHID().arrive(
        {.locationId = kExternalLocation, .vendorId = 0x004C, .productId = 0x0265});
    test::CountingViewer viewer(engine.machine.dispatch());
    ApplicationToggle toggle;
    DeviceListener listener(toggle, clicks, force, viewer);
    engine.machine.runFor(1.0);

    EXPECT_EQ(listener.usePrivateFramework(), c.usePrivateFramework);
    EXPECT_EQ(listener.devicesModel().devices().size(), 3u) << "all recorded";
    EXPECT_EQ(listener.trackpadRegistrar().isRegistered(kBuiltInId), c.trackpadsRegistered);
    EXPECT_EQ(listener.trackpadRegistrar().isRegistered(kExternalId), c.trackpadsRegistered);
    EXPECT_TRUE(listener.mouseRegistrar().isRegistered(kMouseId)) << "mice regardless";
  }
}

TEST_F(DeviceListenerTest, ASecondInternalTrackpadByHidIsIgnored) {
  // With the setting on, a trackpad would be registered if the framework had it. None was added to
  // the framework, so the missing log line comes from that and not from the setting.
  usePrivateFramework(true);
  start();
  engine.machine.simHID().arrive(
      {.locationId = kBuiltInLocation, .vendorId = 0x05AC, .productId = 0x0273});
  // Another location but again an internal trackpad. The model keeps a single one, and between two
  // HID reports the first stays.
  engine.machine.simHID().arrive(
      {.locationId = 0x01300000, .vendorId = 0x05AC, .productId = 0x0278});
  runFor(1.0);
  EXPECT_EQ(devices(),
            (std::vector<Device>{{kBuiltInId, kBuiltInLocation, DeviceType::internalTrackpad2}}));
  EXPECT_EQ(count("com-brackwell-Tavrin Registered trackpad"), 0)
      << "the framework knows neither id";
}

TEST_F(DeviceListenerTest, AnInternalTrackpadOfTheFrameworkListReplacesTheRecordedOne) {
  usePrivateFramework(true);
  // An internal trackpad at a location different from the listed one, so the two sources compete
  // for the single internal entry.
  engine.machine.simHID().arrive(
      {.locationId = 0x01300000, .vendorId = 0x05AC, .productId = 0x0278});
  engine.addTrackpad(kBuiltInId);
  start();
  runFor(0);  // the list's entry reaches the main thread before the HID thread reports
  EXPECT_EQ(devices(),
            (std::vector<Device>{{kBuiltInId, kBuiltInLocation, DeviceType::internalTrackpad2}}));

  // The other way round: HID first, then the list's.
  listener().devicesModel().removeDevice(kBuiltInLocation);
  listener().devicesModel().addHidDevice(0x01300000, DeviceType::internalTrackpad2);
  // The framework's entry displaces the HID one even when it comes second, unlike a second HID
  // report, which is dropped.
  listener().devicesModel().addMultitouchDevice(kBuiltInId, DeviceType::internalTrackpad2);
  EXPECT_EQ(devices(),
            (std::vector<Device>{{kBuiltInId, kBuiltInLocation, DeviceType::internalTrackpad2}}));
  // The entry was removed and put back within the waiting second, and its id still ends up
  // registered.
  runFor(1.0);
  EXPECT_TRUE(listener().trackpadRegistrar().isRegistered(kBuiltInId));
}

// A HID device and its expected outcome. An empty recorded means no entry in the model; an empty
// registered means neither candidate id is held.
struct HidCase {
  const char* name;
  sim::SimHIDDeviceInfo info;
  std::optional<DeviceType> recorded;
  std::optional<std::uint64_t> registered;  // the id the trackpad registrar holds
};

TEST(DeviceListenerCases, HidDevicesByTheirProperties) {
  const std::int64_t location = 0x01300000;
  // Both ids carry the location 0x01300000 in their low 32 bits and differ only in the top byte,
  // so the one that gets registered shows whether the device was taken as internal.
  const std::uint64_t internalId = 0x0300000001300000;
  const std::uint64_t otherId = 0x0400000001300000;
  // A field left out of info stands for a property the device does not report, which is not the
  // same case as a force entry of false.
  const HidCase cases[] = {
      {"unknown ids, internal product, force: internalTrackpad2",
       {.locationId = location,
        .vendorId = 1,
        .productId = 2,
        .product = kInternalProduct,
        .forceSupported = true},
       DeviceType::internalTrackpad2,
       internalId},
      {"unknown ids, internal product, no force entry: internalTrackpad",
       {.locationId = location, .vendorId = 1, .productId = 2, .product = kInternalProduct},
       DeviceType::internalTrackpad,
       internalId},
      {"unknown with force: a trackpad",
       {.locationId = location,
        .vendorId = 1,
        .productId = 2,
        .product = "Pad",
        .forceSupported = true},
       DeviceType::unknownWithForce,
       otherId},
      {"unknown: only recorded",
       {.locationId = location,
        .vendorId = 1,
        .productId = 2,
        .product = "Pad",
        .forceSupported = false},
       DeviceType::unknown,
       std::nullopt},
      {"no product: another name",
       {.locationId = location, .vendorId = 1, .productId = 2, .forceSupported = true},
       DeviceType::unknownWithForce,
       otherId},
      {"no vendor: ignored", {.locationId = location, .productId = 2}, std::nullopt, std::nullopt},
      {"no product id: ignored",
       {.locationId = location, .vendorId = 1},
       std::nullopt,
       std::nullopt},
      {"no location: ignored",
       {.vendorId = 0x05AC, .productId = 0x030E},
       std::nullopt,
       std::nullopt},
  };
  for (const HidCase& c : cases) {
    SCOPED_TRACE(c.name);
    test::DeviceEngine engine;
    ClickRecognizer clicks;
    ForceRecognizer force;
    // Needed in every case: with the setting off no trackpad is registered, and the expected ids
    // could not appear.
    engine.settings().usePrivateFramework.setEnabled(true);
    test::CountingViewer viewer(engine.machine.dispatch());
    ApplicationToggle toggle;
    DeviceListener listener(toggle, clicks, force, viewer);
    // Known to the framework only after its list was read.
    for (const std::uint64_t id : {internalId, otherId}) engine.addTrackpad(id, false);
    engine.machine.simHID().arrive(c.info);
    engine.machine.runFor(1.0);

    const std::vector<Device> recorded = listener.devicesModel().devices();
    // Has to be an ASSERT, because recorded[0] is read next and must not be reached with an empty
    // list.
    ASSERT_EQ(recorded.size(), c.recorded ? 1u : 0u);
    if (c.recorded) {
      EXPECT_EQ(recorded[0].type, *c.recorded);
    }
    for (const std::uint64_t id : {internalId, otherId}) {
      // An empty optional equals no id, so for those cases both ids must be unregistered;
      // otherwise exactly the named one is.
      EXPECT_EQ(listener.trackpadRegistrar().isRegistered(id), c.registered == id) << id;
    }
  }
}

TEST_F(DeviceListenerTest, RemovalUnregistersAndKeepsTheFlagWhileAMouseIsLeft) {
  engine.addMouse(kMouseId);
  engine.addMouse(kSecondMouseId);
  start();
  engine.hidMouse(kMouseLocation);
  engine.hidMouse(kSecondMouseLocation);
  runFor(1.0);
  ASSERT_TRUE(listener().mouseRegistrar().isRegistered(kSecondMouseId));

  // Removal names the location only, and the listener has to find the mouse's id from it. It takes
  // effect without the one-second wait.
  engine.machine.simHID().remove(kMouseLocation);
  runFor(0);
  EXPECT_FALSE(listener().mouseRegistrar().isRegistered(kMouseId));
  EXPECT_TRUE(listener().devicesModel().magicMouseConnected().get());
  engine.machine.simHID().remove(kSecondMouseLocation);
  engine.machine.simHID().remove(0x7700);  // never seen: nothing
  runFor(0);
  EXPECT_FALSE(listener().devicesModel().magicMouseConnected().get());
  EXPECT_TRUE(devices().empty());
  // Two mice, two lines: the unknown location 0x7700 added none.
  EXPECT_EQ(count("com-brackwell-Tavrin Unregistered Magic Mouse"), 2);
}

TEST_F(DeviceListenerTest, ADeviceThatLeavesBeforeItsTurnStaysUnregistered) {
  start();
  // The framework keeps the device, so its frames would still come.
  engine.addMouse(kMouseId);
  engine.hidMouse(kMouseLocation);
  runFor(0.5);
  // Halfway through the wait. The clock then runs to 1.5 s after the arrival, past the 1.0 s at
  // which the registration would have fallen due.
  engine.machine.simHID().remove(kMouseLocation);
  runFor(1.0);
  EXPECT_FALSE(listener().mouseRegistrar().isRegistered(kMouseId));
  EXPECT_EQ(engine.frame(kMouseId, {{0.5f, 0.5f}}, 1), 0);
  // Back for good: registered a second later.
  engine.hidMouse(kMouseLocation);
  runFor(1.0);
  EXPECT_TRUE(listener().mouseRegistrar().isRegistered(kMouseId));
}

// The program lets its listener go at quit while a registration may still be waiting its turn.
TEST_F(DeviceListenerTest, AListenerGoneBeforeARegistrationsTurnLeavesItUndone) {
  engine.addTrackpad(kExternalId, false);  // listed: work for the main queue and device queue
  start();
  engine.addMouse(kMouseId);
  engine.hidMouse(kMouseLocation);
  // The mouse's registration is still waiting here. From this point listener() must not be called;
  // the frame count is the only evidence left.
  listener_.reset();
  runFor(2.0);
  EXPECT_EQ(engine.frame(kMouseId, {{0.5f, 0.5f}}, 1), 0) << "nothing registered for it";
  // A removal and a new arrival give the HID side something to report after the listener has gone,
  // followed by twice the usual wait.
  engine.machine.simHID().remove(kMouseLocation);
  engine.hidMouse(kMouseLocation);
  runFor(2.0);
  EXPECT_EQ(engine.frame(kMouseId, {{0.5f, 0.5f}}, 1), 0) << "no notification reaches it";
}

TEST_F(DeviceListenerTest, ATrackpadOfGestureEventsThatGoesIsReported) {
  std::vector<std::uint64_t> gone;
  toggle_ = std::make_unique<ApplicationToggle>();
  // Built by hand because start() passes no callback for trackpads that leave.
  listener_ = std::make_unique<DeviceListener>(*toggle_, clicks, force, viewer,
                                               [&gone](std::uint64_t id) { gone.push_back(id); });
  engine.machine.simHID().arrive(
      {.locationId = kExternalLocation, .vendorId = 0x004C, .productId = 0x0265});
  runFor(1.0);
  engine.machine.simHID().remove(kExternalLocation);
  runFor(0);
  // The framework was never told of this trackpad, so the reported id is worked out from the HID
  // report: location 0x00500000 gives kExternalId.
  EXPECT_EQ(gone, (std::vector<std::uint64_t>{kExternalId}));
}

TEST_F(DeviceListenerTest, RemovedTrackpadIsUnregisteredOnTheDeviceQueue) {
  usePrivateFramework(true);
  engine.addTrackpad(kExternalId, false);
  start();
  engine.machine.simHID().arrive(
      {.locationId = kExternalLocation, .vendorId = 0x004C, .productId = 0x0265});
  runFor(1.0);
  // Stops the test if registration never happened; otherwise the final check for "not registered"
  // would pass for the wrong reason.
  ASSERT_TRUE(listener().trackpadRegistrar().isRegistered(kExternalId));
  engine.machine.simHID().remove(kExternalLocation);
  EXPECT_TRUE(listener().trackpadRegistrar().isRegistered(kExternalId))
      << "not yet: queued behind the registrations";
  runFor(0);
  EXPECT_FALSE(listener().trackpadRegistrar().isRegistered(kExternalId));
  EXPECT_EQ(count("com-brackwell-Tavrin Unregistered trackpad"), 1);
}

TEST_F(DeviceListenerTest, ATrackpadWhoseStartFailedIsNotRegisteredAgain) {
  usePrivateFramework(true);
  // The non-zero status makes the framework's start call fail for this device.
  engine.addTrackpad(kBuiltInId, true, /*startStatus=*/3);
  engine.machine.simHID().arrive(
      {.locationId = kBuiltInLocation, .vendorId = 0x05AC, .productId = 0x0273});
  start();
  runFor(1.0);
  // A failed start still leaves the id in the registrar. That is what makes the second route, HID
  // after the list, skip it instead of trying and logging again.
  EXPECT_TRUE(listener().trackpadRegistrar().isRegistered(kBuiltInId));
  EXPECT_EQ(count("com-brackwell-Tavrin Unable to register device"), 1)
      << "the list's and the HID registration: one attempt";
}

TEST_F(DeviceListenerTest, TheDeviceQueueIsOneSerialQueueByItsLabel) {
  // Reached through the class with no listener built: the queue is shared, and both calls must
  // give the same object for work on it to stay in order.
  platform::DispatchQueue& queue = DeviceListener::deviceQueue();
  EXPECT_EQ(&queue, &DeviceListener::deviceQueue());
  EXPECT_EQ(queue.label(), "com.brackwell.Tavrin.device");
}

}  // namespace
}  // namespace tavrin
