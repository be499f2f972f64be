/*
 * Drives the touch viewer from synthetic touch events to real Qt widgets and judges the result by
 * window geometry, titles and sampled pixels. In the fixture's tests an event built by touchEvent
 * goes to the manager, which shows a window per device in the shared window set; the tests then
 * find that window by its device id and read colours from a fresh grab. A process-wide active flag
 * has to be on while events are shown, so the fixture raises and lowers it, and the titles test,
 * which uses a full simulated machine instead, does so by hand.
 */
#include <gtest/gtest.h>

#include <QPainter>
#include <QTest>

#include "Platform/qt/QtStringTable.h"
#include "Platform/qt/QtViewerWindows.h"
#include "Platform/qt/TranslatedBundleInfo.h"
#include "Tavrin/gestures/MouseClickSupport.h"
#include "Tavrin/shell/ViewerManager.h"
#include "Tavrin/synthesis/ClickStage.h"
#include "Tavrin/touch/TouchPhase.h"
#include "TavrinSim/qt/QtSimMachine.h"
#include "tests/qt/QtTestSupport.h"
#include "tests/support/SimEngine.h"

namespace tavrin::qt_ui {
namespace {

// A contact's position as a fraction of the pad, with y growing upward: {0.5, 0.65} on a 480 by
// 345 window is the scene point (240, 224.25).
struct Finger {
  float x;
  float y;
};

TouchEvent touchEvent(std::int64_t device, std::optional<DeviceType> type,
                      const std::vector<Finger>& fingers, float width, float height) {
  TouchSet touches;
  // Ids count up from 1 in the order of the fingers. Tests that add verdicts rely on this to make
  // a verdict refer to the matching touch.
  std::int64_t id = 1;
  for (const Finger& f : fingers) {
    touches.insert(Touch{.pos = {f.x, f.y},
                         .phase = TouchPhase::stationary,
                         .deviceWidth = width,
                         .deviceHeight = height,
                         .id = id++,
                         .touchOrigin = TouchOrigin::mtEvent});
  }
  return TouchEvent{.touches = touches,
                    .deviceId = device,
                    .deviceType = type,
                    .touchCount = static_cast<std::int64_t>(fingers.size())};
}

// The manager of the engine drawing into real windows; notifications and the main queue are the
// simulated machine's, so the flash's 100 ms run on virtual time.
class QtViewerTest : public ::testing::Test {
 protected:
  QtViewerTest() {
    // The click support keeps state outside the fixture, so it is reset both before and after a
    // test to keep one test from influencing the next.
    MouseClickSupport::resetForTesting();
    viewerActive().store(true);
  }
  ~QtViewerTest() override {
    // The destructor body runs before the members are destroyed, so the flag is already off while
    // the manager and its windows are torn down.
    viewerActive().store(false);
    MouseClickSupport::resetForTesting();
  }

  // Finds a device's window by its identifier, the device id in decimal, so 0x100 is looked up as
  // "256". Hidden windows are skipped, which makes a closed viewer come back as null.
  QtViewerWindow* window(std::int64_t device) {
    for (const auto& w : windows.windows()) {
      if (w->identifier() == std::to_string(device) && w->QWidget::isVisible()) return w.get();
    }
    return nullptr;
  }

  // Reads one pixel in scene coordinates, whose origin is at the bottom left, while image rows
  // count from the top. In a window 345 high, scene y 224.25 becomes row 120. A scene y of 0 would
  // give the row just past the image, so callers stay above it.
  static QColor at(QtViewerWindow& w, double sceneX, double sceneY) {
    const QImage image = w.grab().toImage();
    return image.pixelColor(static_cast<int>(sceneX), static_cast<int>(w.height() - sceneY));
  }

  test::SimEngine engine;
  // Stands in for the device name lookup; an id other than these two has no name.
  QtViewerWindows windows{[](std::uint64_t id) -> std::optional<std::string> {
    if (id == kTrackpad) return "Apple Inc. Magic Trackpad 2";
    if (id == kMouse) return "Magic Mouse 2";
    return std::nullopt;
  }};
  // Declared after the engine and the windows because it is built from both: members are
  // constructed in this order and destroyed in reverse, so the manager goes first.
  ViewerManager manager{windows, engine.machine.notificationCenter(), engine.machine.dispatch(),
                        engine.machine.systemLog()};
  static constexpr std::int64_t kTrackpad = 0x100;
  static constexpr std::int64_t kMouse = 0x200;
};

TEST_F(QtViewerTest, TwoDevicesGetCascadedWindowsDrawingTheirTouches) {
  manager.showTouches(touchEvent(kTrackpad, DeviceType::magicTrackpad2,
                                 {{0.3f, 0.6f}, {0.5f, 0.65f}, {0.7f, 0.6f}}, 16000, 11500));
  manager.showTouches(touchEvent(kMouse, DeviceType::magicMouse2, {{0.5f, 0.55f}}, 7000, 12000));
  QtViewerWindow* trackpad = window(kTrackpad);
  QtViewerWindow* mouse = window(kMouse);
  ASSERT_NE(trackpad, nullptr);
  ASSERT_NE(mouse, nullptr);
  // Both windows keep their pad's proportions at the same scale of 0.03: 16000 by 11500 becomes
  // 480 by 345, and 7000 by 12000 becomes 210 by 360.
  EXPECT_EQ(trackpad->size(), (platform::SceneSize{480, 345}));
  EXPECT_EQ(mouse->size(), (platform::SceneSize{210, 360}));
  EXPECT_EQ(mouse->frameOrigin().x - trackpad->frameOrigin().x, 20);
  EXPECT_EQ(mouse->pos() - trackpad->pos(), QPoint(20, 20)) << "20 right and 20 down";
  EXPECT_EQ(trackpad->windowTitle(), "Touch Viewer — Apple Inc. Magic Trackpad 2");
  EXPECT_EQ(mouse->windowTitle(), "Touch Viewer — Magic Mouse 2") << "each its device's";

  // A circle's ring passes 15 points left of its centre; the centre stays background.
  EXPECT_LT(at(*trackpad, 0.5 * 480 - 15, 0.65 * 345).lightness(), 128);
  EXPECT_EQ(at(*trackpad, 0.5 * 480, 0.65 * 345), QColor(Qt::white));
  // The mouse's centre-zone guides run the whole height.
  const double left = 210 * MouseClickSupport::centerZoneMinX();
  // Sampled 5 points from the bottom and 5 from the top of the 360 point window; the half point
  // puts the sample inside the guide's line rather than on its edge.
  EXPECT_LT(at(*mouse, left + 0.5, 5).lightness(), 128);
  EXPECT_LT(at(*mouse, left + 0.5, 355).lightness(), 128);

  // For the picture, the user has moved the mouse's viewer beside the trackpad's.
  mouse->setFrameOrigin({trackpad->frameOrigin().x + trackpad->frameGeometry().width() + 24,
                         trackpad->frameOrigin().y});
  test::saveScreen(test::desktopPicture({trackpad, mouse}), "viewer");
}

// Two fingers on the trackpad and a thumb resting near its edge, which the tracker withdrew: the
// thumb is a dimmed ring with the reason beside it, the fingers are black rings.
TEST_F(QtViewerTest, AWithdrawnRestingThumbIsDimmedWithItsReason) {
  TouchEvent event = touchEvent(kTrackpad, DeviceType::magicTrackpad2,
                                {{0.45f, 0.6f}, {0.62f, 0.64f}}, 16000, 11500);
  // Ids 1 and 2 match the two touches made above. Id 7 has no touch in the event, so the thumb can
  // be drawn only from its verdict.
  event.verdicts.add({1, {0.45f, 0.6f}, 10.2f, 8.6f, 0.9f, TouchRejection::none});
  event.verdicts.add({2, {0.62f, 0.64f}, 10.6f, 8.4f, 0.9f, TouchRejection::none});
  event.verdicts.add({7, {0.3f, 0.12f}, 16.0f, 8.4f, 0.9f, TouchRejection::restingThumb});
  manager.showTouches(event);
  QtViewerWindow* w = window(kTrackpad);
  ASSERT_NE(w, nullptr);
  // The finger's ring is dark; the thumb's is the light gray of a withdrawn contact.
  EXPECT_LT(at(*w, 0.45 * 480 - 15, 0.6 * 345).lightness(), 128);
  const QColor thumbRing = at(*w, 0.3 * 480 - 15, 0.12 * 345);
  // The two bounds together exclude both a dark ring and the white background, so a thumb that was
  // not drawn at all fails here too.
  EXPECT_GT(thumbRing.lightness(), 128);
  EXPECT_LT(thumbRing.lightness(), 255);
  // Its reason is written to its right: some pixels there are not background.
  int inked = 0;
  // Scans 80 by 9 points, starting 19 right of the thumb's centre so that the ring, 15 out, is not
  // counted as text. Scene y points up, so dy runs from 6 below the centre to 2 above it.
  for (int dx = 0; dx < 80; ++dx) {
    for (int dy = -6; dy <= 2; ++dy) {
      inked += at(*w, 0.3 * 480 + 19 + dx, 0.12 * 345 + dy) != QColor(Qt::white) ? 1 : 0;
    }
  }
  EXPECT_GT(inked, 40) << "the label \"resting thumb\"";
  test::saveScreen(test::desktopPicture({w}), "viewer-resting-thumb");
}

TEST_F(QtViewerTest, AMiddleClickFlashesTheBackgroundFor100Milliseconds) {
  manager.showTouches(
      touchEvent(kTrackpad, DeviceType::magicTrackpad2, {{0.2f, 0.2f}}, 16000, 11500));
  QtViewerWindow* w = window(kTrackpad);
  ASSERT_NE(w, nullptr);
  engine.machine.notificationCenter().post("middleClick",
                                           platform::NotificationObject::of(ClickStage::downUp));
  // The point (400, 300) is far from the only touch, centred at (96, 69), so its colour is the
  // background's alone.
  EXPECT_EQ(at(*w, 400, 300), QColor(0xaa, 0xaa, 0xaa));
  // Advances virtual time by 0.1 seconds, which lets the queued end of the flash run without a
  // real wait.
  engine.machine.runFor(0.1);
  EXPECT_EQ(at(*w, 400, 300), QColor(Qt::white));
}

TEST_F(QtViewerTest, ClosingAWindowTellsTheManager) {
  manager.showTouches(
      touchEvent(kTrackpad, DeviceType::magicTrackpad2, {{0.2f, 0.2f}}, 16000, 11500));
  manager.showTouches(touchEvent(kMouse, DeviceType::magicMouse2, {{0.5f, 0.5f}}, 7000, 12000));
  ASSERT_NE(window(kMouse), nullptr);
  window(kMouse)->close();
  // Closing one of two viewers leaves the other counted and records the closed device, while the
  // active flag is expected to drop only after the second close.
  EXPECT_EQ(manager.viewerCount(), 1u);
  EXPECT_EQ(manager.closedWindows(), std::set<std::int64_t>{kMouse});
  window(kTrackpad)->close();
  EXPECT_FALSE(viewerActive().load()) << "the last window switches the viewer off";
}

// On the simulated machine with the real interface each viewer names its device as that machine
// knows it: the HID product at its location, else its kind; the Linux words say touchpad.
TEST(QtViewerTitles, EachViewerNamesItsDeviceInThePlatformsWords) {
  constexpr std::uint64_t kBuiltIn = 0x0200000001000000;
  // The low 32 bits, 0x12345678, equal the location of the HID product announced below, which is
  // how this device gets a product name. The other two ids have no product at their location and
  // fall back to their kind.
  constexpr std::uint64_t kMouse = 0x0400000012345678;
  constexpr std::uint64_t kExternal = 0x0400000000500000;
  QtSimMachine machine({}, QStringLiteral(TAVRIN_RESOURCE_DIR));
  machine.simMultitouch().addDevice(
      {.id = kBuiltIn, .family = 98, .builtIn = true, .width = 16000, .height = 11500});
  machine.simMultitouch().addDevice({.id = kMouse, .family = 112, .width = 7000, .height = 12000});
  machine.simMultitouch().addDevice(
      {.id = kExternal, .family = 128, .width = 16000, .height = 11500});
  machine.simHID().arrive({.locationId = 0x12345678, .product = "Magic Mouse"});
  ViewerManager manager{machine.viewerWindows(), machine.notificationCenter(), machine.dispatch(),
                        machine.systemLog()};
  viewerActive().store(true);
  for (const std::uint64_t device : {kBuiltIn, kMouse, kExternal}) {
    // The event carries no device type and the same size for all three devices, so the differing
    // titles must come from what the machine knows about each id.
    manager.showTouches(
        touchEvent(static_cast<std::int64_t>(device), std::nullopt, {{0.5f, 0.5f}}, 7000, 12000));
  }
  viewerActive().store(false);
  std::vector<std::string> titles;
  for (const auto& window : machine.qtViewerWindows().windows()) {
    titles.push_back(window->windowTitle().toStdString());
  }
  // Compared in order, so the windows must be listed in the order in which their devices were
  // first shown.
  EXPECT_EQ(titles,
            (std::vector<std::string>{"Touch Viewer — Built-in Trackpad",
                                      "Touch Viewer — Magic Mouse", "Touch Viewer — Trackpad"}));

  const QtStringTable linuxWords{QStringList{QStringLiteral("Linux")}};
  // The qualified call takes the base machine's bundle info, so the Linux words are laid over it
  // rather than over anything the Qt machine supplies.
  const TranslatedBundleInfo linux(machine.SimMachine::bundleInfo(), linuxWords);
  EXPECT_EQ(platform::viewerDeviceKindName(machine.multitouchFramework(), linux, kExternal),
            "Touchpad");
  EXPECT_EQ(platform::viewerDeviceKindName(machine.multitouchFramework(), linux, kBuiltIn),
            "Built-in Touchpad");
  // The kind name ignores the HID product: this same device was titled "Magic Mouse" above.
  EXPECT_EQ(platform::viewerDeviceKindName(machine.multitouchFramework(), linux, kMouse), "Mouse");
  // No device was added under 0x42, so there is no kind to name.
  EXPECT_EQ(platform::viewerDeviceKindName(machine.multitouchFramework(), linux, 0x42),
            std::nullopt);
}

}  // namespace
}  // namespace tavrin::qt_ui
