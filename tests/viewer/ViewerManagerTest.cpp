#include "Tavrin/shell/ViewerManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Tavrin/gestures/ClickRecognizer.h"
#include "Tavrin/gestures/MouseClickSupport.h"
#include "Tavrin/synthesis/ClickStage.h"
#include "Tavrin/touch/TouchPhase.h"
#include "tests/support/SimEngine.h"

namespace tavrin {
namespace {

using platform::SceneColor;
using platform::SceneShape;
using sim::SimViewerWindow;

// Position as a fraction of the device surface, so 0.5, 0.5 is the centre whatever the surface
// size.
struct Finger {
  float x;
  float y;
};

// A touch event of one device: surface size in its own units (multitouch units or points).
TouchEvent touchEvent(std::int64_t device, std::optional<DeviceType> type,
                      const std::vector<Finger>& fingers, float width = 16000, float height = 11500,
                      TouchOrigin origin = TouchOrigin::mtEvent, bool ended = false) {
  TouchSet touches;
  // Ids count up from 1 within one event, so two fingers stay two distinct touches in the set.
  std::int64_t id = 1;
  for (const Finger& f : fingers) {
    touches.insert(Touch{.pos = {f.x, f.y},
                         .phase = ended ? TouchPhase::ended : TouchPhase::stationary,
                         .deviceWidth = width,
                         .deviceHeight = height,
                         .id = id++,
                         .touchOrigin = origin});
  }
  // An ended event still carries its fingers and their count. Only the phase and gestureEnded tell
  // it apart from a running gesture, so the manager cannot rely on an empty set to clear the
  // circles.
  return TouchEvent{.touches = touches,
                    .gestureEnded = ended,
                    .deviceId = device,
                    .deviceType = type,
                    .touchCount = static_cast<std::int64_t>(fingers.size())};
}

class ViewerManagerTest : public ::testing::Test {
 protected:
  // The body runs after engine and manager are built. Switching the flag on here lets the tests
  // open windows by touch alone, without going through the alert.
  ViewerManagerTest() {
    MouseClickSupport::resetForTesting();
    viewerActive().store(true);
  }
  ~ViewerManagerTest() override {
    viewerActive().store(false);
    MouseClickSupport::resetForTesting();
  }

  // Windows are identified by the device id in decimal. The result is null when that device has no
  // open window, which several tests use as proof of closing.
  SimViewerWindow* window(std::int64_t device) {
    return engine.machine.simViewerWindows().window(std::to_string(device));
  }
  std::vector<sim::Json> viewerRecords(const std::string& op) {
    std::vector<sim::Json> out;
    for (const sim::Json& value : engine.machine.recorder().valuesOf("viewer")) {
      if (value["op"] == op) out.push_back(value);
    }
    return out;
  }
  // Horizontal guide positions in scene coordinates, in the order the shapes were drawn.
  static std::vector<double> guides(const SimViewerWindow& w) {
    std::vector<double> xs;
    for (const SceneShape& s : w.shapes()) {
      if (s.name == "magicMouseGuide") xs.push_back(s.position.x);
    }
    return xs;
  }
  static int circles(const SimViewerWindow& w) {
    int n = 0;
    for (const SceneShape& s : w.shapes()) n += s.name == "touch" ? 1 : 0;
    return n;
  }
  // One centred finger on a device of unknown type, with the default surface size, which gives a
  // 480 by 345 scene.
  void touch(std::int64_t device) {
    manager.showTouches(touchEvent(device, std::nullopt, {{0.5f, 0.5f}}));
  }

  // Must stay declared before manager: members are destroyed in reverse order, so the simulated
  // machine outlives the manager that uses it.
  test::SimEngine engine;
  ViewerManager manager;
};

// Uses no fixture because the flag has to start off; the fixture would already have switched it
// on.
TEST(ViewerShowTest, TheFirstShowViewerExplainsThenSwitchesOn) {
  test::SimEngine engine;
  viewerActive().store(false);
  ViewerManager manager;
  manager.showViewer();
  const std::vector<sim::Json> alerts = engine.machine.recorder().valuesOf("alert");
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0]["title"], "Touch Viewer");
  EXPECT_EQ(alerts[0]["message"],
            "Viewing windows will be displayed for each device when touches are detected on that "
            "device");
  EXPECT_EQ(alerts[0]["buttons"], sim::Json::array({"OK"}));
  EXPECT_TRUE(viewerActive().load());
  manager.showViewer();
  EXPECT_EQ(engine.machine.recorder().valuesOf("alert").size(), 1u) << "no second alert";
  // The flag is shared by the whole process, so it is put back for the tests that follow.
  viewerActive().store(false);
}

struct SizeCase {
  const char* name;
  float width;
  float height;
  TouchOrigin origin;
  double expectedWidth;
  double expectedHeight;
};

TEST_F(ViewerManagerTest, ContentSizeFromTheFirstTouch) {
  const SizeCase cases[] = {
      {"multitouch units scaled by 0.03", 16000, 11500, TouchOrigin::mtEvent, 480, 345},
      {"gesture events in points", 460, 330, TouchOrigin::nsEvent, 460, 330},
  };
  std::int64_t device = 10;
  // Each case takes a new device id, because the size comes from the touch that opens the window.
  // Multitouch units are scaled, 16000 * 0.03 = 480 and 11500 * 0.03 = 345, while sizes in points
  // pass through unchanged.
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(c.name);
    manager.showTouches(
        touchEvent(device, std::nullopt, {{0.5f, 0.5f}}, c.width, c.height, c.origin));
    SimViewerWindow* w = window(device);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->size(), (platform::SceneSize{c.expectedWidth, c.expectedHeight}));
    EXPECT_EQ(w->scaleMode(), platform::SceneScaleMode::resizeFill);
    ++device;
  }
  const std::vector<sim::Json> syslog = engine.machine.recorder().valuesOf("syslog");
  ASSERT_EQ(syslog.size(), 2u);
  EXPECT_EQ(syslog[0],
            (sim::Json{{"level", "info"}, {"text", "com-brackwell-Tavrin Opened viewer"}}));
}

TEST_F(ViewerManagerTest, ViewersCascadeAndDrawTheirTouches) {
  for (std::int64_t device : {1, 2, 3}) touch(device);
  const std::vector<sim::Json> opens = viewerRecords("open");
  ASSERT_EQ(opens.size(), 3u);
  // Each window is offset by the number of viewers already open: the third starts 40 right of the
  // default origin and 40 lower in y.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(opens[i]["device"], i + 1);
    EXPECT_EQ(opens[i]["x"], SimViewerWindow::kDefaultOrigin.x + 20 * i);
    EXPECT_EQ(opens[i]["y"], SimViewerWindow::kDefaultOrigin.y - 20 * i);
  }
  const SceneShape& circle = window(1)->shapes().at(0);
  EXPECT_EQ(circle.name, "touch");
  EXPECT_EQ(circle.kind, SceneShape::Kind::circle);
  EXPECT_EQ(circle.radius, 15);
  // The fraction times the scene size: 0.5 * 480 = 240 and 0.5 * 345 = 172.5.
  EXPECT_EQ(circle.position, (platform::ScenePoint{240, 172.5}));
  EXPECT_EQ(circle.strokeColor, SceneColor::black);
  EXPECT_EQ(circle.fillColor, SceneColor::clear);
  EXPECT_EQ(circle.glowWidth, 1.0);

  manager.showTouches(touchEvent(1, std::nullopt, {{0.1f, 0.1f}, {0.9f, 0.9f}}));
  EXPECT_EQ(circles(*window(1)), 2) << "replaced, not added";
  EXPECT_EQ(viewerRecords("open").size(), 3u) << "one window per device";
}

TEST_F(ViewerManagerTest, AClosedViewerStaysClosedUntilShowViewer) {
  touch(1);
  touch(2);
  // Closing through the simulator reaches the manager, which remembers device 1 as closed. Device
  // 2 still has a viewer, so the flag stays on.
  ASSERT_TRUE(engine.machine.simViewerWindows().closeWindow("1"));
  EXPECT_EQ(manager.closedWindows(), (std::set<std::int64_t>{1}));
  EXPECT_TRUE(viewerActive().load());
  touch(1);
  EXPECT_EQ(window(1), nullptr);

  manager.showViewer();  // on already: reopens, no alert
  EXPECT_TRUE(engine.machine.recorder().valuesOf("alert").empty());
  EXPECT_TRUE(manager.closedWindows().empty());
  // Only device 2 is open now, so the reopened window gets an offset of one step, 20, and not its
  // former place at the origin.
  touch(1);
  ASSERT_NE(window(1), nullptr);
  EXPECT_EQ(viewerRecords("open").back()["x"], SimViewerWindow::kDefaultOrigin.x + 20)
      << "one viewer open before it";
}

TEST_F(ViewerManagerTest, ClosingTheLastViewerSwitchesTheViewerOff) {
  touch(1);
  touch(2);
  engine.machine.simViewerWindows().closeWindow("1");
  // With no viewer left the manager also forgets which devices were closed, so the next session
  // starts with every device allowed.
  engine.machine.simViewerWindows().closeWindow("2");
  EXPECT_FALSE(viewerActive().load());
  EXPECT_TRUE(manager.closedWindows().empty());
  EXPECT_EQ(manager.viewerCount(), 0u);
  manager.showViewer();
  EXPECT_EQ(engine.machine.recorder().valuesOf("alert").size(), 1u) << "the alert again";
}

TEST_F(ViewerManagerTest, ReopenDropsMiniaturizedViewersAndKeepsVisibleOnes) {
  touch(1);
  touch(2);
  engine.machine.simViewerWindows().miniaturizeWindow("1");
  manager.reopenViewers();
  EXPECT_EQ(manager.viewerWindowController(1), nullptr);
  EXPECT_NE(manager.viewerWindowController(2), nullptr);
}

// The miniaturized viewer that "Show Touch Viewer" replaces goes off the screen, and a close that
// reaches the manager from it later is told apart from the device's new viewer by its window.
TEST_F(ViewerManagerTest, AnOldWindowOfADeviceClosingLeavesItsNewViewerAlone) {
  touch(1);
  SimViewerWindow* old = window(1);
  ASSERT_NE(old, nullptr);
  ASSERT_TRUE(engine.machine.simViewerWindows().miniaturizeWindow("1"));
  manager.showViewer();
  EXPECT_FALSE(old->isOnScreen()) << "no stale window lingers";
  touch(1);
  ViewerWindowController* current = manager.viewerWindowController(1);
  ASSERT_NE(current, nullptr);
  ASSERT_NE(&current->window(), old);
  manager.windowWillClose(*old);
  EXPECT_EQ(manager.viewerWindowController(1), current);
  EXPECT_TRUE(viewerActive().load());
  EXPECT_TRUE(manager.closedWindows().empty());
  touch(1);
  EXPECT_EQ(circles(*window(1)), 1) << "the new viewer still draws";
}

TEST_F(ViewerManagerTest, MouseGuidesAtTheCentreZoneBoundsSurviveTheEndOfAGesture) {
  // Has to be set before support is constructed, since the constructor computes the zone from the
  // settings.
  engine.settings().wideOneCenterClick.setEnabled(true);
  ClickRecognizer clicks;
  MouseClickSupport support(clicks);  // refreshes the zone to 0.34-0.66
  // Needs more than 32 bits, so the id must stay 64-bit all the way through the decimal window
  // identifier.
  const std::int64_t mouse = 0x0400000012345678;
  manager.showTouches(touchEvent(mouse, DeviceType::magicMouse2, {{0.5f, 0.5f}}, 10000, 5600));
  SimViewerWindow& w = *window(mouse);
  ASSERT_EQ(guides(w).size(), 2u);
  // The surface becomes 10000 * 0.03 = 300 wide and 5600 * 0.03 = 168 high. The zone bounds then
  // fall at 0.34 * 300 = 102 and 0.66 * 300 = 198; the tolerance absorbs float rounding.
  EXPECT_NEAR(guides(w)[0], 102, 1e-4);
  EXPECT_NEAR(guides(w)[1], 198, 1e-4);
  for (const SceneShape& s : w.shapes()) {
    if (s.name != "magicMouseGuide") continue;
    EXPECT_EQ(s.kind, SceneShape::Kind::rect);
    EXPECT_EQ(s.size, (platform::SceneSize{1, 168}));
    EXPECT_EQ(s.fillColor, SceneColor::black);
  }
  EXPECT_EQ(circles(w), 1);
  EXPECT_EQ(viewerRecords("draw").back()["guides"], sim::Json::array({102, 198}));

  manager.showTouches(touchEvent(mouse, DeviceType::magicMouse2, {{0.5f, 0.5f}}, 10000, 5600,
                                 TouchOrigin::mtEvent, /*ended=*/true));
  EXPECT_EQ(circles(w), 0);
  EXPECT_EQ(guides(w).size(), 2u);

  // The zone narrows: the guides follow, the circles go.
  manager.showTouches(touchEvent(mouse, DeviceType::magicMouse2, {{0.5f, 0.5f}}, 10000, 5600));
  engine.settings().wideOneCenterClick.setEnabled(false);
  // With the wide setting off, the upper bound follows this value: 0.5 * 300 = 150. No touch event
  // comes before the checks, so the redraw is caused by the zone refresh alone.
  engine.settings().oneCenterClickMaxX.setValue(0.5f);
  support.refreshCenterZone();
  EXPECT_EQ(circles(w), 0);
  ASSERT_EQ(guides(w).size(), 2u);
  EXPECT_NEAR(guides(w)[1], 150, 1e-4);

  touch(5);
  EXPECT_TRUE(guides(*window(5)).empty()) << "no guides on a trackpad";
}

TEST_F(ViewerManagerTest, MiddleClicksFlashTheBackground) {
  touch(1);
  SimViewerWindow& w = *window(1);
  platform::NotificationCenter& notes = engine.machine.notificationCenter();
  EXPECT_EQ(w.backgroundColor(), SceneColor::white);
  notes.post("middleClick", platform::NotificationObject::of(ClickStage::down));
  EXPECT_EQ(w.backgroundColor(), SceneColor::lightGray);
  notes.post("middleClick", platform::NotificationObject::of(ClickStage::up));
  EXPECT_EQ(w.backgroundColor(), SceneColor::white);
  // The background is white at this point, so a post wrongly taken as a press would show as grey.
  // The second post carries an object of another type than ClickStage.
  notes.post("middleClick");  // no stage: ignored
  notes.post("middleClick", platform::NotificationObject::of(DeviceType::magicMouse));
  EXPECT_EQ(w.backgroundColor(), SceneColor::white);

  notes.post("middleClick", platform::NotificationObject::of(ClickStage::downUp));
  EXPECT_EQ(w.backgroundColor(), SceneColor::lightGray);
  // A combined click has no separate release, so a timer restores white after 0.1 seconds: still
  // grey at 0.099, white once the last 0.001 has passed.
  engine.machine.runFor(0.099);
  EXPECT_EQ(w.backgroundColor(), SceneColor::lightGray);
  engine.machine.runFor(0.001);
  EXPECT_EQ(w.backgroundColor(), SceneColor::white);

  // Posted on a frame thread: the colour changes on the main thread.
  sim::SimContext& frameThread = engine.machine.simDispatch().makeThread("frames");
  engine.machine.scheduler().runIn(frameThread, [&] {
    notes.post("middleClick", platform::NotificationObject::of(ClickStage::down));
  });
  EXPECT_EQ(w.backgroundColor(), SceneColor::white);
  // Advances no simulated time but lets the work queued for the main thread run, which is when the
  // colour changes.
  engine.machine.runFor(0);
  EXPECT_EQ(w.backgroundColor(), SceneColor::lightGray);
  const std::vector<sim::Json> backgrounds = viewerRecords("background");
  EXPECT_EQ(backgrounds.back(),
            (sim::Json{{"device", 1}, {"op", "background"}, {"color", "lightGray"}}));
}

TEST_F(ViewerManagerTest, NoViewerControllerDropsTheEventAndTheNextOneTriesAgain) {
  engine.machine.simViewerWindows().setSpriteContent(false);
  touch(1);
  ASSERT_NE(window(1), nullptr) << "a window without a sprite view still opens";
  // The scene exists even without a sprite view, but keeps the default size instead of 480 by 345.
  EXPECT_EQ(manager.viewerWindowController(1)->contentViewController().scene()->size(),
            (platform::SceneSize{}));

  engine.machine.simApplication().removeController("Main", "ViewerWindowController");
  touch(2);
  EXPECT_EQ(manager.viewerWindowController(2), nullptr);
  // The repeat shows that a failed attempt leaves no half-made entry behind. The single open
  // record below belongs to device 1.
  touch(2);
  EXPECT_EQ(manager.viewerWindowController(2), nullptr);
  EXPECT_EQ(viewerRecords("open").size(), 1u);
}

TEST_F(ViewerManagerTest, AClosingWindowWithoutDecimalIdentifierChangesNothing) {
  touch(1);
  touch(2);
  SimViewerWindow& w = *window(2);
  // The whole identifier must be a number: a parser that stops at the first non-digit would read
  // "2x" as device 2 and drop its viewer.
  for (const char* identifier : {"", "two", "2x"}) {
    w.setIdentifier(identifier);
    // Called directly, so the window itself stays open and any change in the count could only come
    // from the manager.
    manager.windowWillClose(w);
    EXPECT_EQ(manager.viewerCount(), 2u) << identifier;
    EXPECT_TRUE(manager.closedWindows().empty());
  }
}

}  // namespace
}  // namespace tavrin
