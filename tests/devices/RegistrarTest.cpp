/*
 * Runs the trackpad and mouse registrars against a simulated multitouch framework and checks what
 * registering a device, sending its frames and removing it leave behind. A test puts a device into
 * the engine, registers it and sends contact frames through engine.frame; the effects are then
 * read from the trackpad's tracker and tap recognizers, the devices model, the viewer and the
 * system log. Both registrars are built from the same devices model, application toggle, click
 * recognizer and viewer. A mouse has to be in the engine before it is registered, since one that
 * the framework does not know is passed over.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Tavrin/devices/MTMouseRegistrar.h"
#include "Tavrin/devices/MTTrackpadRegistrar.h"
#include "Tavrin/gestures/ClickRecognizer.h"
#include "Tavrin/gestures/ForceRecognizer.h"
#include "Tavrin/policy/ApplicationToggle.h"
#include "tests/devices/DeviceTestSupport.h"

namespace tavrin {
namespace {

using test::kBuiltInId;
using test::kMouseId;
using test::kSecondMouseId;

// The registrars are the last members, so they are destroyed before the toggle, recognizers,
// viewer and devices model they were built from. Keep that order when adding a member that a
// registrar receives.
class RegistrarTest : public ::testing::Test {
 protected:
  RegistrarTest() {
    // With an application in front, disableForFrontApp() has something to block.
    engine.machine.simWorkspace().bringToFront({"com.example.Modeler", "Modeler"});
    devices.addMultitouchDevice(kBuiltInId, DeviceType::internalTrackpad2);
    devices.addMultitouchDevice(kMouseId, DeviceType::magicMouse2);
  }

  // Made on first use, so that a test can seed settings first.
  MTTrackpadRegistrar& trackpad() {
    if (!trackpad_) {
      trackpad_ =
          std::make_unique<MTTrackpadRegistrar>(devices, toggle(), clicks, force, viewer, ports());
    }
    return *trackpad_;
  }
  MTMouseRegistrar& mouse() {
    if (!mouse_)
      mouse_ = std::make_unique<MTMouseRegistrar>(devices, toggle(), clicks, viewer, ports());
    return *mouse_;
  }
  ApplicationToggle& toggle() {
    if (!toggle_) toggle_ = std::make_unique<ApplicationToggle>();
    return *toggle_;
  }
  TouchPorts ports() {
    // The installed ports are used except for the dispatch, which is replaced by the counting one
    // so that a test can tell how often main-queue work was requested.
    TouchPorts installed = TouchPorts::installed();
    return {installed.framework, installed.hid,     installed.registry, dispatch,
            installed.systemLog, installed.settings};
  }
  void registerTrackpad(std::uint64_t id) {
    // The trackpad registrar is handed the framework's handle along with the id, whereas the mouse
    // registrar takes the id alone.
    trackpad().registerDevice(engine.framework().MTDeviceCreateFromDeviceID(id), id);
  }

  test::DeviceEngine engine;
  test::CountingDispatch dispatch{engine.machine.dispatch()};
  DevicesModel devices{std::optional<std::string>("MacBookPro18,3")};
  ClickRecognizer clicks;
  ForceRecognizer force;
  test::CountingViewer viewer{engine.machine.dispatch()};
  std::unique_ptr<ApplicationToggle> toggle_;
  std::unique_ptr<MTTrackpadRegistrar> trackpad_;
  std::unique_ptr<MTMouseRegistrar> mouse_;
};

// Five calls with two ids: the flag turns true at the first registration, stays true while one of
// the two mice remains and turns false with the last. The observer hears just these two changes,
// neither the value at subscription nor the arrival of the second mouse.
TEST_F(RegistrarTest, MouseRegistrationKeepsTheConnectedFlagWhileAMouseIsRegistered) {
  engine.addMouse(kMouseId);
  engine.addMouse(kSecondMouseId);
  std::vector<bool> heard;
  devices.magicMouseConnected().observe([&heard](bool value) { heard.push_back(value); });

  mouse().registerDevice(kMouseId);
  mouse().registerDevice(kMouseId);  // known: nothing at all
  EXPECT_TRUE(devices.magicMouseConnected().get());
  mouse().registerDevice(kSecondMouseId);
  EXPECT_EQ(engine.framework().callbackCount(kMouseId), 1);
  mouse().unregisterDevice(kMouseId);
  EXPECT_TRUE(devices.magicMouseConnected().get()) << "one of two left";
  mouse().unregisterDevice(kSecondMouseId);
  EXPECT_FALSE(devices.magicMouseConnected().get());

  EXPECT_EQ(heard, (std::vector<bool>{true, false}));
  // Four lines for five calls, because the repeated registration logs nothing.
  EXPECT_EQ(engine.syslogTexts(), (std::vector<std::string>{
                                      "com-brackwell-Tavrin Registered Magic Mouse",
                                      "com-brackwell-Tavrin Registered Magic Mouse",
                                      "com-brackwell-Tavrin Unregistered Magic Mouse",
                                      "com-brackwell-Tavrin Unregistered Magic Mouse",
                                  }));
}

// The fixture put this mouse into the devices model, but the framework has no such device.
// Registration then leaves no entry, no connected flag and no log line.
TEST_F(RegistrarTest, MouseWithoutHandleIsSkippedSilently) {
  mouse().registerDevice(kMouseId);  // the framework does not know it
  EXPECT_FALSE(mouse().isRegistered(kMouseId));
  EXPECT_FALSE(devices.magicMouseConnected().get());
  EXPECT_TRUE(engine.syslogTexts().empty());
  mouse().unregisterDevice(kMouseId);  // logged all the same
  EXPECT_EQ(engine.syslogTexts(),
            (std::vector<std::string>{"com-brackwell-Tavrin Unregistered Magic Mouse"}));
}

// A start status of 5 makes starting fail for both kinds of device. The failure is logged as an
// error, yet the id stays registered, the mouse still counts as connected, and unregistering the
// trackpad later removes its entry and logs as usual.
TEST_F(RegistrarTest, StartFailuresAreLoggedAndTheEntryStays) {
  engine.addTrackpad(kBuiltInId, true, /*startStatus=*/5);
  registerTrackpad(kBuiltInId);
  EXPECT_TRUE(trackpad().isRegistered(kBuiltInId));
  engine.framework().addDevice(
      {.id = kMouseId, .family = 112, .width = 1000, .height = 1000, .startStatus = 5});
  mouse().registerDevice(kMouseId);
  EXPECT_TRUE(mouse().isRegistered(kMouseId));
  EXPECT_TRUE(devices.magicMouseConnected().get());
  trackpad().unregisterDevice(kBuiltInId);
  EXPECT_FALSE(trackpad().isRegistered(kBuiltInId));

  const std::vector<sim::Json> entries = engine.machine.recorder().valuesOf("syslog");
  // Fatal, since the checks below index up to entries[2].
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0], (sim::Json{{"level", "error"},
                                   {"text", "com-brackwell-Tavrin Unable to register device"}}));
  EXPECT_EQ(entries[1],
            (sim::Json{{"level", "error"},
                       {"text", "com-brackwell-Tavrin Unable to register Magic Mouse"}}));
  EXPECT_EQ(entries[2],
            (sim::Json{{"level", "info"}, {"text", "com-brackwell-Tavrin Unregistered trackpad"}}));
}

TEST_F(RegistrarTest, FramesWithoutContextAreLoggedAndDropped) {
  // The contact and its count of 1 are usable; the missing context is the null last argument. One
  // line from each of the two callbacks makes the two equal log entries.
  const platform::MTTouch contact{};
  MTTrackpadRegistrar::frameCallback(nullptr, &contact, 1, 0, 1, nullptr);
  MTMouseRegistrar::frameCallback(nullptr, &contact, 1, 0, 1, nullptr);
  EXPECT_EQ(engine.syslogTexts(),
            (std::vector<std::string>(2, "com-brackwell-Tavrin MT callback with nil values")));
}

TEST_F(RegistrarTest, FramesWhileTheFrontApplicationIsBlockedLeaveNoTrace) {
  engine.settings().trackpadThreeTap.setEnabled(true);
  engine.addTrackpad(kBuiltInId);
  registerTrackpad(kBuiltInId);
  toggle().disableForFrontApp();
  ASSERT_TRUE(toggle().disabledForApp());

  engine.frame(kBuiltInId, {{0.3f, 0.5f}, {0.5f, 0.5f}, {0.7f, 0.5f}}, 1);
  // The blocked frame reached neither the tracker nor the recognizer. That is why the same three
  // fingers count as newly landed once the application is enabled again, with three begin
  // timestamps and a begin event.
  EXPECT_TRUE(trackpad().tracker().touchBeginTimestamps().empty());
  EXPECT_FALSE(trackpad().threeTapRecognizer().beginEvent());

  toggle().enableForFrontApp();
  engine.frame(kBuiltInId, {{0.3f, 0.5f}, {0.5f, 0.5f}, {0.7f, 0.5f}}, 1);
  EXPECT_EQ(trackpad().tracker().touchBeginTimestamps().size(), 3u);
  EXPECT_TRUE(trackpad().threeTapRecognizer().beginEvent());
}

// Which tap gestures are switched on, and which recognizers must then hold a begin event after a
// landing with their own number of fingers.
struct GatingCase {
  const char* name;
  bool threeTap;
  bool fourTap;
  bool threeSees;
  bool fourSees;
};

// Each case runs two landings, four fingers and then three, with a newly built registrar for each,
// so that no touches carry over from the landing before.
TEST_F(RegistrarTest, EachTapRecognizerSeesEventsOnlyWhileItsGestureIsOn) {
  const GatingCase cases[] = {
      {"both off", false, false, false, false},
      {"four only", false, true, false, true},
      {"three only", true, false, true, false},
      {"both", true, true, true, true},
  };
  for (const GatingCase& c : cases) {
    SCOPED_TRACE(c.name);
    test::DeviceEngine::reset();
    engine.settings().trackpadThreeTap.setEnabled(c.threeTap);
    engine.settings().trackpadFourTap.setEnabled(c.fourTap);
    // Dropping the registrar makes the next trackpad() call build one after this round's settings
    // were written.
    trackpad_.reset();
    engine.addTrackpad(kBuiltInId);
    registerTrackpad(kBuiltInId);
    // Four fingers landing: a begin for both recognizers.
    engine.frame(kBuiltInId, {{0.2f, 0.5f}, {0.4f, 0.5f}, {0.6f, 0.5f}, {0.8f, 0.5f}}, 1);
    EXPECT_EQ(trackpad().threeTapRecognizer().beginEvent().has_value(), false)
        << "four fingers are more than three";
    EXPECT_EQ(trackpad().fourTapRecognizer().beginEvent().has_value(), c.fourSees);
    engine.frame(kBuiltInId, {{0.2f, 0.5f}, {0.4f, 0.5f}, {0.6f, 0.5f}, {0.8f, 0.5f}}, 7);
    trackpad_.reset();
    engine.framework().removeDevice(kBuiltInId);
    engine.addTrackpad(kBuiltInId);
    registerTrackpad(kBuiltInId);
    engine.frame(kBuiltInId, {{0.3f, 0.5f}, {0.5f, 0.5f}, {0.7f, 0.5f}}, 1);
    EXPECT_EQ(trackpad().threeTapRecognizer().beginEvent().has_value(), c.threeSees);
    trackpad_.reset();
    engine.framework().removeDevice(kBuiltInId);
  }
}

TEST_F(RegistrarTest, TheViewerIsReachedOnTheMainThreadOnlyWhileItIsOn) {
  engine.addTrackpad(kBuiltInId);
  engine.addMouse(kMouseId);
  registerTrackpad(kBuiltInId);
  mouse().registerDevice(kMouseId);

  engine.frame(kBuiltInId, {{0.5f, 0.5f}}, 1);
  engine.frame(kMouseId, {{0.5f, 0.5f}}, 1);
  EXPECT_EQ(viewer.calls, 0);
  EXPECT_EQ(dispatch.mainQueue().count, 0) << "no main-thread work for a frame with the viewer off";
  EXPECT_FALSE(engine.machine.scheduler().hasPendingTasks());

  viewerActive().store(true);
  engine.frame(kBuiltInId, {{0.5f, 0.5f}});
  engine.frame(kMouseId, {{0.5f, 0.5f}});
  EXPECT_EQ(viewer.calls, 2);
  EXPECT_EQ(viewer.onMain, 2) << "the frame thread waits for the main thread";
  EXPECT_EQ(dispatch.mainQueue().count, 2);
  // The mouse frame was sent last, so its device is the one remembered.
  EXPECT_EQ(viewer.lastDevice, static_cast<std::int64_t>(kMouseId));
}

}  // namespace
}  // namespace tavrin
