/*
 * Drives a simulated multitouch framework from both ends: the simulator side adds or removes
 * devices and delivers frames, while the framework side hands out handles, registers callbacks and
 * starts devices. Both are reached through one machine, so a device added on one side appears on
 * the other. Frames flow after a handle has been obtained, a callback registered and the device
 * started. Receivers append what they are given to a shared log, which the tests compare with the
 * number of callbacks that each delivery reports.
 */
#include "Platform/sim/SimMultitouchFramework.h"

#include <gtest/gtest.h>

#include "Platform/sim/SimMachine.h"

namespace tavrin::sim {
namespace {

using platform::MTDeviceRef;
using platform::MTTouch;

// Snapshot of one callback call. It also records the queue and thread seen inside the callback,
// because these can no longer be observed once delivery has returned.
struct Delivery {
  MTDeviceRef device;
  std::vector<MTTouch> contacts;
  double timestamp;
  std::int32_t frameNumber;
  std::string receiver;
  std::optional<std::string> queueLabel;
  bool onMain;
  std::string thread;
};

// A registrar stand-in: the context pointer leads back to it.
struct Receiver {
  std::string name;
  SimMachine* machine;
  // Several receivers write to the same log, so its order is the order in which the callbacks ran.
  // The pointers are not owned and must stay valid for as long as frames can arrive.
  std::vector<Delivery>* log;

  // Static because the framework takes a plain function pointer; the object comes back through the
  // context argument, which must be the Receiver passed at registration.
  static void onFrame(MTDeviceRef device, const MTTouch* contacts, std::int32_t count,
                      double timestamp, std::int32_t frameNumber, void* context) {
    auto* self = static_cast<Receiver*>(context);
    platform::Dispatch& dispatch = self->machine->dispatch();
    // Copies the contacts so that the log does not depend on the caller's array. A count of 0
    // gives an empty vector.
    self->log->push_back(Delivery{device, std::vector<MTTouch>(contacts, contacts + count),
                                  timestamp, frameNumber, self->name, dispatch.currentQueueLabel(),
                                  dispatch.isMainThread(), dispatch.currentThreadDescription()});
  }
};

class SimMultitouchFrameworkTest : public ::testing::Test {
 protected:
  static constexpr std::uint64_t kTrackpad = 0x0200000001000000;
  static constexpr std::uint64_t kMouse = 0x0400000012345678;

  SimMultitouchFrameworkTest() {
    sim.addDevice({.id = kTrackpad,
                   .family = 98,
                   .builtIn = true,
                   .force = true,
                   .width = 15000,
                   .height = 9000});
    // Leaves out builtIn and force, which the listing test then expects to read as false.
    sim.addDevice({.id = kMouse, .family = 112, .width = 5000, .height = 8000});
  }

  // Performs the calls in the order that frames need: obtain the handle, register, start. The
  // receiver is passed by address, so it must outlive the deliveries of the test.
  MTDeviceRef startWith(std::uint64_t id, Receiver& receiver) {
    MTDeviceRef handle = framework.MTDeviceCreateFromDeviceID(id);
    framework.MTRegisterContactFrameCallbackWithRefcon(handle, &Receiver::onFrame, &receiver);
    // A fatal ASSERT needs a function returning void, so a helper that returns the handle has to
    // use EXPECT and carry on after a failure.
    EXPECT_EQ(framework.MTDeviceStart(handle, platform::kMTRunModeDefault), 0);
    return handle;
  }

  // Members are initialized in declaration order, so the machine must stand before the two
  // references taken from it. The constructor body can use sim because it runs after all of them.
  SimMachine machine;
  SimMultitouchFramework& sim = machine.simMultitouch();
  platform::MultitouchFramework& framework = machine.multitouchFramework();
  std::vector<Delivery> log;
};

TEST_F(SimMultitouchFrameworkTest, ListsDevicesWithTheirProperties) {
  const std::vector<MTDeviceRef> handles = framework.MTDeviceCreateList();
  // The indexing below relies on there being two handles and on their following the order of
  // addition: trackpad first, mouse second.
  ASSERT_EQ(handles.size(), 2u);
  std::uint64_t id = 0;
  std::int32_t family = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  EXPECT_EQ(framework.MTDeviceGetDeviceID(handles[0], id), 0);
  EXPECT_EQ(id, kTrackpad);
  EXPECT_EQ(framework.MTDeviceGetFamilyID(handles[1], family), 0);
  EXPECT_EQ(family, 112);
  EXPECT_TRUE(framework.MTDeviceIsBuiltIn(handles[0]));
  EXPECT_TRUE(framework.MTDeviceSupportsForce(handles[0]));
  EXPECT_FALSE(framework.MTDeviceIsBuiltIn(handles[1]));
  EXPECT_FALSE(framework.MTDeviceSupportsForce(handles[1]));
  EXPECT_EQ(framework.MTDeviceGetSensorSurfaceDimensions(handles[1], width, height), 0);
  EXPECT_EQ(width, 5000);
  EXPECT_EQ(height, 8000);
  // Looking up a device by id gives the same handle as the list, so handles can be compared to
  // identify a device.
  EXPECT_EQ(framework.MTDeviceCreateFromDeviceID(kMouse), handles[1]);
  EXPECT_EQ(framework.MTDeviceCreateFromDeviceID(0x0400000000000001), nullptr);
}

TEST_F(SimMultitouchFrameworkTest, AFrameReachesEveryCallbackOfTheDeviceOnTheFrameworksThread) {
  Receiver trackpads{"trackpads", &machine, &log};
  Receiver viewer{"viewer", &machine, &log};
  Receiver mice{"mice", &machine, &log};
  MTDeviceRef handle = startWith(kTrackpad, trackpads);
  // The second callback is registered after the device was started and still receives its frames.
  framework.MTRegisterContactFrameCallbackWithRefcon(handle, &Receiver::onFrame, &viewer);
  startWith(kMouse, mice);

  machine.runUntil(2.5);
  const std::vector<SimContact> contacts = {
      {.pathIndex = 3,
       .stage = 4,
       .x = 0.25f,
       .y = 0.5f,
       .vx = 0.2f,
       .vy = -0.1f,
       .absX = 3000,
       .absY = 4000,
       .zTotal = 0.6f,
       .majorAxis = 9,
       .minorAxis = 7,
       .timestamp = 1.25},
      {.pathIndex = 4, .stage = 1},
  };
  // The return value counts callbacks, not contacts: two receivers watch the trackpad, and the
  // started mouse adds none.
  EXPECT_EQ(sim.deliverFrame(kTrackpad, contacts), 2);
  // A frame without contacts is still delivered, which is how a receiver learns that no finger is
  // left.
  EXPECT_EQ(sim.deliverFrame(kTrackpad, {}), 2);

  // Two frames times two receivers make four entries, with no run of the machine in between, so
  // delivery finishes before deliverFrame returns. Entries 0 and 1 belong to the first frame, 2
  // and 3 to the second.
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[0].receiver, "trackpads");
  EXPECT_EQ(log[1].receiver, "viewer");
  for (const Delivery& d : log) {
    EXPECT_EQ(d.device, handle);
    EXPECT_DOUBLE_EQ(d.timestamp, 2.5);
    EXPECT_FALSE(d.onMain);
    EXPECT_EQ(d.queueLabel, std::nullopt);
    EXPECT_EQ(d.thread, "<Thread: " + sim.frameThread().label + ">");
  }
  // Frame numbers start at 1 and rise once per frame, not once per callback, so the second frame
  // first shows up at entry 2.
  EXPECT_EQ(log[0].frameNumber, 1);
  EXPECT_EQ(log[2].frameNumber, 2);
  EXPECT_TRUE(log[2].contacts.empty());

  ASSERT_EQ(log[0].contacts.size(), 2u);
  const MTTouch& first = log[0].contacts[0];
  EXPECT_EQ(first.pathIndex, 3);
  EXPECT_EQ(first.stage, 4u);
  EXPECT_FLOAT_EQ(first.normalizedVector.position.x, 0.25f);
  EXPECT_FLOAT_EQ(first.normalizedVector.position.y, 0.5f);
  EXPECT_FLOAT_EQ(first.normalizedVector.velocity.x, 0.2f);
  EXPECT_FLOAT_EQ(first.normalizedVector.velocity.y, -0.1f);
  EXPECT_FLOAT_EQ(first.absoluteVector.position.x, 3000);
  EXPECT_FLOAT_EQ(first.absoluteVector.position.y, 4000);
  EXPECT_FLOAT_EQ(first.zTotal, 0.6f);
  EXPECT_FLOAT_EQ(first.majorAxis, 9);
  EXPECT_FLOAT_EQ(first.minorAxis, 7);
  EXPECT_DOUBLE_EQ(first.timestamp, 1.25);
  // Missing numbers are 0 and a missing timestamp is the frame's time.
  const MTTouch& second = log[0].contacts[1];
  EXPECT_EQ(second.pathIndex, 4);
  EXPECT_FLOAT_EQ(second.normalizedVector.position.x, 0);
  EXPECT_FLOAT_EQ(second.zTotal, 0);
  EXPECT_DOUBLE_EQ(second.timestamp, 2.5);

  // After delivery the caller is back on the main thread.
  EXPECT_TRUE(machine.dispatch().isMainThread());
}

TEST_F(SimMultitouchFrameworkTest, StatusesProvokeFailures) {
  // Adding an id that is already present makes this description the one later calls see; the
  // failing statuses below come from it.
  sim.addDevice({.id = kTrackpad,
                 .width = 10,
                 .height = 20,
                 .idStatus = -1,
                 .sizeStatus = 5,
                 .startStatus = 7});
  MTDeviceRef handle = framework.MTDeviceCreateFromDeviceID(kTrackpad);
  // The starting values differ from the device's real id and size, so an output written despite
  // the failure would be noticed.
  std::uint64_t id = 42;
  std::int32_t width = 1;
  std::int32_t height = 2;
  EXPECT_EQ(framework.MTDeviceGetDeviceID(handle, id), -1);
  EXPECT_EQ(id, 42u);  // untouched on failure
  EXPECT_EQ(framework.MTDeviceGetSensorSurfaceDimensions(handle, width, height), 5);
  EXPECT_EQ(width, 1);
  EXPECT_EQ(height, 2);
  Receiver receiver{"r", &machine, &log};
  framework.MTRegisterContactFrameCallbackWithRefcon(handle, &Receiver::onFrame, &receiver);
  // The configured status is handed back as it is, and any start that fails leaves the device
  // stopped even though a callback is registered.
  EXPECT_EQ(framework.MTDeviceStart(handle, platform::kMTRunModeDefault), 7);
  // Not started: no frames flow.
  EXPECT_EQ(sim.deliverFrame(kTrackpad, {{.pathIndex = 1, .stage = 1}}), 0);
  EXPECT_TRUE(log.empty());
  EXPECT_FALSE(sim.isStarted(kTrackpad));
}

TEST_F(SimMultitouchFrameworkTest, ARemovedDevicesFramesStopAndItsHandleIsDead) {
  Receiver receiver{"r", &machine, &log};
  MTDeviceRef old = startWith(kMouse, receiver);
  EXPECT_EQ(sim.deliverFrame(kMouse, {{.pathIndex = 1, .stage = 1}}), 1);
  EXPECT_TRUE(sim.removeDevice(kMouse));
  // A second removal finds nothing and says so with false.
  EXPECT_FALSE(sim.removeDevice(kMouse));
  EXPECT_EQ(sim.deliverFrame(kMouse, {{.pathIndex = 1, .stage = 4}}), 0);
  EXPECT_EQ(log.size(), 1u);
  EXPECT_EQ(framework.MTDeviceCreateList().size(), 1u);
  EXPECT_EQ(framework.MTDeviceCreateFromDeviceID(kMouse), nullptr);
  std::uint64_t id = 0;
  // The old handle stays usable as an argument: the call answers with a status, not with another
  // device's data.
  EXPECT_EQ(framework.MTDeviceGetDeviceID(old, id), SimMultitouchFramework::kNoDeviceStatus);

  // Coming back, it is a new device: the old registration does not revive.
  sim.addDevice({.id = kMouse, .family = 112});
  MTDeviceRef fresh = framework.MTDeviceCreateFromDeviceID(kMouse);
  EXPECT_NE(fresh, old);
  // Registrations belong to the device instance, not to its id. The frame at the end therefore
  // reaches nobody although the new instance has started.
  EXPECT_EQ(sim.callbackCount(kMouse), 0);
  EXPECT_EQ(framework.MTDeviceStart(fresh, platform::kMTRunModeDefault), 0);
  EXPECT_EQ(sim.deliverFrame(kMouse, {{.pathIndex = 1, .stage = 1}}), 0);
}

TEST_F(SimMultitouchFrameworkTest, FramesForUnknownDevicesAndForeignHandlesAreRefused) {
  EXPECT_EQ(sim.deliverFrame(0x0400000000000099, {{.pathIndex = 1}}), 0);
  int local = 0;
  // An address the framework did not hand out. Calls that return a status answer it like a removed
  // device; the yes-or-no query below answers false for null, having no status to return.
  auto foreign = reinterpret_cast<MTDeviceRef>(&local);
  std::uint64_t id = 0;
  EXPECT_EQ(framework.MTDeviceGetDeviceID(foreign, id), SimMultitouchFramework::kNoDeviceStatus);
  EXPECT_EQ(framework.MTDeviceGetDeviceID(nullptr, id), SimMultitouchFramework::kNoDeviceStatus);
  EXPECT_FALSE(framework.MTDeviceIsBuiltIn(nullptr));
  EXPECT_EQ(framework.MTDeviceStart(foreign, platform::kMTRunModeDefault),
            SimMultitouchFramework::kNoDeviceStatus);
}

}  // namespace
}  // namespace tavrin::sim
