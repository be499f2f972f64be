/*
 * Tests the X11 side of the desktop against an Xvfb server: which application is in front, and
 * whether the cursor under the pointer is the pointing hand. A small window manager written here
 * publishes the active window on the root window, and ordinary test clients supply windows and
 * named cursors. The adapters learn of changes on their own thread, so the tests wait for a count
 * of reports or for an expected cursor. The front tests compare the whole list of reports, which
 * also catches those that should not have come. The last tests start servers of their own, or
 * none, to see the adapters refuse or lose the connection.
 */
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "Platform/linux/desktop/LinuxWorkspace.h"
#include "Platform/linux/system/ThreadDispatch.h"
#include "Platform/linux/desktop/X11Cursors.h"
#include "Platform/linux/desktop/X11FrontApplication.h"
#include "tests/linux/ServicesTestSupport.h"
#include "tests/linux/X11TestSupport.h"

namespace tavrin::linux_os {
namespace {

using testing::Client;
using testing::VirtualDisplay;

using namespace std::chrono_literals;
using platform::RunningApplication;

// Bounds the polling in waitForCursor; a passing test returns as soon as the expected cursor is
// seen.
constexpr auto kPatience = 20s;

// What a window manager does for the front window: _NET_SUPPORTED and _NET_ACTIVE_WINDOW on root.
class WindowManager : public Client {
 public:
  using Client::Client;
  // Has to run before an adapter connects, which refuses a display where the active window is not
  // published. It lists that one property as supported and starts with no window active.
  void announce() {
    const xcb_atom_t active = atom("_NET_ACTIVE_WINDOW");
    set(root(), atom("_NET_SUPPORTED"), XCB_ATOM_ATOM, 32, &active, 1);
    activate(XCB_WINDOW_NONE);
  }
  // Rewrites the property even when the window is the same as before; window managers signal
  // "nothing in front" with XCB_WINDOW_NONE.
  void activate(xcb_window_t window) {
    set(root(), atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 32, &window, 1);
    sync();
  }
};

// Each test gets its own X server from a fresh fixture. SetUp skips when there is no display name,
// so the test bodies may use display() without checking.
class X11Test : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!display_.name()) GTEST_SKIP() << "Xvfb could not be started";
  }
  const std::string& display() const { return *display_.name(); }

  VirtualDisplay display_;
  testing::PrivateDesktopEntries desktop_;
  // References into desktop_, which must therefore be declared before them.
  testing::TempDirectory& dir_ = desktop_.directory;
  testing::ScopedEnvironment& environment_ = desktop_.environment;
};

TEST_F(X11Test, FollowsTheActiveWindowBetweenTwoClients) {
  WindowManager wm(display());
  ASSERT_TRUE(wm.ok());
  wm.announce();
  Client browser(display());
  Client editor(display());
  // The class property is two strings, each ended by a NUL: "Navigator" and "firefox-esr" take 10
  // + 12 = 22 bytes. The length is given because a std::string made from the bare literal would
  // stop at the first NUL.
  const xcb_window_t browserWindow = browser.window(std::string("Navigator\0firefox-esr\0", 22));
  const xcb_window_t editorWindow =
      editor.window(std::string("gedit\0Gedit\0", 12), "org.gnome.gedit");
  const xcb_window_t secondEditorWindow =
      editor.window(std::string("gedit\0Gedit\0", 12), "org.gnome.gedit");

  // Activated before the adapter connects, so the browser is what it finds at the start and not a
  // change.
  wm.activate(browserWindow);
  testing::FrontApplicationChanges changes;
  std::string whyNot;
  const auto front = X11FrontApplication::connect(
      display(), [&](const RunningApplication& application) { changes.add(application); }, whyNot);
  ASSERT_TRUE(front) << whyNot;
  const RunningApplication firefox{"org.mozilla.firefox", "firefox-esr"};
  const RunningApplication gedit{"org.gnome.gedit", "Text Editor"};
  EXPECT_EQ(front->front(), firefox);  // read at start, no change reported for it

  wm.activate(editorWindow);
  EXPECT_EQ(changes.waitFor(1), (std::vector<RunningApplication>{gedit}));
  wm.activate(secondEditorWindow);  // the same application: no change
  wm.activate(XCB_WINDOW_NONE);     // nothing in front: no change, the front is none
  // Three activations in a row should add one entry. A report for the second editor window or for
  // the empty front would come before firefox and break the comparison.
  wm.activate(browserWindow);
  EXPECT_EQ(changes.waitFor(2), (std::vector<RunningApplication>{gedit, firefox}));
  EXPECT_EQ(front->front(), firefox);
}

// No WindowManager is created here, so the root window carries neither property. The callback may
// be null because no adapter comes to exist.
TEST_F(X11Test, AWindowManagerThatPublishesNoActiveWindowLeavesTheFrontUnknown) {
  std::string whyNot;
  const auto front = X11FrontApplication::connect(display(), nullptr, whyNot);
  EXPECT_FALSE(front);
  EXPECT_NE(whyNot.find("_NET_ACTIVE_WINDOW"), std::string::npos);
}

TEST_F(X11Test, TheWorkspacePostsActivationsOnTheMainQueue) {
  WindowManager wm(display());
  wm.announce();
  Client settings(display());
  // Each of the two names takes 20 characters and a NUL, so the length is 2 × 21 = 42.
  const xcb_window_t window = settings.window(
      std::string("gnome-control-center\0Gnome-control-center\0", 42), "org.gnome.Settings");
  environment_.set("DISPLAY", display());
  // Removed so that a Wayland session around the test run cannot influence which source is chosen.
  environment_.set("WAYLAND_DISPLAY", std::nullopt);
  environment_.set("XDG_SESSION_TYPE", "x11");
  const auto source = FrontApplicationSource::fromEnvironment();
  ASSERT_EQ(source.kind, FrontApplicationSource::Kind::x11);

  testing::FrontApplicationChanges changes;  // outlives the queue that adds to it
  ThreadQueue mainQueue("main");
  // Any line the workspace logs fails the test, since the active window is published and can be
  // read.
  class NoLog : public platform::SystemLog {
    void write(platform::SystemLogLevel, std::string_view text) override { ADD_FAILURE() << text; }
  } log;
  LinuxWorkspace workspace(BundleLayout{dir_ / "Tavrin.app"}, mainQueue, log, source, nullptr);
  workspace.addObserver(platform::WorkspaceNotificationName::didActivateApplication,
                        [&](const platform::WorkspaceNotification& note) {
                          const auto found = note.userInfo.find(platform::kWorkspaceApplicationKey);
                          ASSERT_NE(found, note.userInfo.end());
                          changes.add(std::get<RunningApplication>(found->second));
                        });
  // Activated after the observer is added, so the activation is seen as a change. The workspace is
  // then asked directly as well, and must agree with what the observer was given.
  wm.activate(window);
  const auto seen = changes.waitFor(1);
  EXPECT_EQ(seen.front().bundleIdentifier, "com.apple.systemsettings");
  EXPECT_EQ(workspace.frontmostApplication(), seen.front());
}

// Needs no server, as the check is on the name alone. The near misses show that whole names are
// compared: "hand3" shares its beginning with accepted names and is refused, and so is an empty
// name.
TEST(X11CursorNames, TheNamesThemesGiveThePointingHand) {
  const struct {
    const char* name;
    bool hand;
  } cases[] = {
      {"hand2", true},         {"hand1", true},
      {"hand", true},          {"pointer", true},
      {"pointing_hand", true}, {"e29285e634086352946a0e7090d73106", true},
      {"left_ptr", false},     {"default", false},
      {"text", false},         {"link", false},     // the arrow with a link badge of drag and drop
      {"grab", false},         {"Pointer", false},  // names are matched as themes file them
      {"hand3", false},        {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(X11Cursors::isPointingHandName(c.name), c.hand) << c.name;
  }
}

// Waits until the cursor reported is the one expected; the server tells the adapter's thread of
// a change after the client's request, so the answer may lag it a little.
std::optional<platform::CursorHotSpot> waitForCursor(
    const X11Cursors& cursors, const std::optional<platform::CursorHotSpot>& expected) {
  // Returns the last reading even when time runs out, so that the caller's comparison fails with
  // the cursor actually seen. The first reading is taken before the loop, so a cursor that is
  // already right costs no sleep.
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  auto current = cursors.currentSystemCursorHotSpot();
  while (current != expected && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
    current = cursors.currentSystemCursorHotSpot();
  }
  return current;
}

TEST_F(X11Test, TheCursorUnderThePointerIsTheHandByItsName) {
  Client page(display());
  ASSERT_TRUE(page.ok());
  const xcb_window_t window = page.windowUnderThePointer();
  std::string whyNot;
  const auto cursors = X11Cursors::connect(display(), whyNot);
  ASSERT_TRUE(cursors) << whyNot;
  const platform::CursorHotSpot hand = cursors->pointingHandCursorHotSpot();
  // The server's own cursor on a window without one: read at start, not the hand.
  const auto atStart = cursors->currentSystemCursorHotSpot();
  // Stops the test when no cursor could be read, as the next line dereferences the value.
  ASSERT_TRUE(atStart.has_value());
  EXPECT_NE(*atStart, hand);

  // The same image and hot spot under different names: only the name tells the hand.
  const struct {
    const char* what;
    std::optional<std::string> name;
    std::optional<platform::CursorHotSpot> expected;
  } steps[] = {
      {"the hand of the cursor font", "hand2", hand},
      {"an arrow", "left_ptr", platform::CursorHotSpot{7, 1}},
      {"a browser's link", "pointer", hand},
      {"an unnamed cursor", std::nullopt, platform::CursorHotSpot{7, 1}},
      {"Qt's pointing hand", "pointing_hand", hand},
  };
  for (const auto& step : steps) {
    page.show(window, page.cursor(7, 1, step.name));
    EXPECT_EQ(waitForCursor(*cursors, step.expected), step.expected) << step.what;
  }
}

// Uses a second server that the test can stop. Once the server is gone the cursor becomes unknown;
// the last one seen is not kept.
TEST_F(X11Test, TheCursorIsUnknownOnceTheServerHasGone) {
  VirtualDisplay server;
  ASSERT_TRUE(server.name());
  Client page(*server.name());
  const xcb_window_t window = page.windowUnderThePointer();
  page.show(window, page.cursor(3, 3, std::string("hand2")));
  std::string whyNot;
  const auto cursors = X11Cursors::connect(*server.name(), whyNot);
  ASSERT_TRUE(cursors) << whyNot;
  // Read without waiting, because the cursor was set before the adapter connected and is part of
  // what it reads at the start.
  EXPECT_EQ(cursors->currentSystemCursorHotSpot(), X11Cursors::kPointingHand);
  server.stop();
  EXPECT_EQ(waitForCursor(*cursors, std::nullopt), std::nullopt);
}

// A plain TEST without the fixture: the display name leads to no server, so nothing has to be
// started first.
TEST(X11CursorsWithoutDisplay, NoServerNoAdapter) {
  std::string whyNot;
  EXPECT_FALSE(X11Cursors::connect(std::string(":none"), whyNot));
  EXPECT_EQ(whyNot, "no X11 display could be reached");
}

TEST(X11CursorsWithoutXFixes, AServerWithoutTheExtensionGivesNoAdapter) {
  // The arguments make Xvfb start with XFixes switched off, which the fixture's server does not
  // do. The display can be reached, so the reason must name the extension and not the connection.
  VirtualDisplay server({"-extension", "XFIXES"});
  ASSERT_TRUE(server.name());
  std::string whyNot;
  EXPECT_FALSE(X11Cursors::connect(*server.name(), whyNot));
  EXPECT_EQ(whyNot, "the X server lacks the XFixes extension");
}

}  // namespace
}  // namespace tavrin::linux_os
