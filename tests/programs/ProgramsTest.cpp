#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Platform/linux/system/KernelSystemVersion.h"
#include "Programs/CommandLine.h"
#include "Programs/HeadlessInterface.h"
#include "Programs/LinuxPlatform.h"
#include "tests/linux/LinuxTestSupport.h"
#include "tests/linux/WaylandTestSupport.h"
#include "tests/linux/X11TestSupport.h"

namespace tavrin {
namespace {

using platform::OperatingSystemVersion;

TEST(KernelSystemVersion, OffersTheWideCentreZoneWhateverTheReleaseNumber) {
  // A 6.x kernel is below the 12 of the version test; the zone is the engine's own here.
  EXPECT_TRUE(linux_os::KernelSystemVersion("6.1.0-59-amd64").offersWideCenterZone());
}

TEST(KernelSystemVersion, ReadsTheLeadingNumbersOfARelease) {
  const struct {
    const char* release;
    OperatingSystemVersion version;
  } cases[] = {
      {"6.1.0-13-amd64", {6, 1, 0}},
      {"5.15.133.1-microsoft-standard-WSL2", {5, 15, 133}},
      {"6.8", {6, 8, 0}},
      {"4.19.0+", {4, 19, 0}},
      {"", {0, 0, 0}},
      {"linux", {0, 0, 0}},
      {"6.x.1", {6, 0, 0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(linux_os::KernelSystemVersion::parse(c.release), c.version) << c.release;
  }
  // Never the settings application's system: the permission window keeps its own texts.
  EXPECT_FALSE(linux_os::KernelSystemVersion("6.1.0").isOperatingSystemAtLeast(platform::kVentura));
}

TEST(CommandLine, AnswersOnlyAFirstInformationArgument) {
  const programs::ProgramDescription program{"tavrin", "usage: tavrin\n"};
  using Args = std::vector<std::string>;
  EXPECT_EQ(programs::answerInformationRequest(program, Args{"tavrin", "--version"}), 0);
  EXPECT_EQ(programs::answerInformationRequest(program, Args{"tavrin", "--help"}), 0);
  EXPECT_EQ(programs::answerInformationRequest(program, Args{"tavrin", "-h"}), 0);
  EXPECT_EQ(programs::answerInformationRequest(program, Args{"tavrin"}), std::nullopt);
  EXPECT_EQ(programs::answerInformationRequest(program, Args{"l", "relaunch", "--version"}),
            std::nullopt);
  EXPECT_EQ(programs::answerInformationRequest(program, Args{"l", "relaunch", "3"}), std::nullopt);
}

TEST(CommandLine, TestSwitchesAreTakenOnceAndLeaveTheEnvironment) {
  ::setenv(programs::kDescribeControlsFileVariable, "/tmp/controls.jsonl", 1);
  EXPECT_EQ(programs::takeDescribeControlsFile(), "/tmp/controls.jsonl");
  EXPECT_EQ(std::getenv(programs::kDescribeControlsFileVariable), nullptr);
  EXPECT_EQ(programs::takeDescribeControlsFile(), std::nullopt);

  ::setenv(programs::kAssumeInputAccessVariable, "yes", 1);
  EXPECT_FALSE(programs::assumeInputAccessRequested());
  ::setenv(programs::kAssumeInputAccessVariable, "1", 1);
  EXPECT_TRUE(programs::assumeInputAccessRequested());
  ::unsetenv(programs::kAssumeInputAccessVariable);
  EXPECT_FALSE(programs::assumeInputAccessRequested());
}

// The cursor as the composed platform reads it: from the X server of an X11 session, unknown in
// a Wayland session or from an X server without XFixes (so the force click behaves as without a
// browser).
TEST(LinuxPlatform, TheCursorIsReadOnX11AndUnknownOnWaylandOrWithoutXFixes) {
  linux_os::testing::VirtualDisplay display;
  linux_os::testing::VirtualDisplay withoutXFixes({"-extension", "XFIXES"});
  if (!display.name() || !withoutXFixes.name()) GTEST_SKIP() << "Xvfb could not be started";
  linux_os::testing::Client page(*display.name());
  page.show(page.windowUnderThePointer(), page.cursor(6, 0, std::string("hand2")));

  linux_os::testing::TempDirectory home;
  // A Wayland session's compositor, with an X server beside it as XWayland is.
  const std::string compositorSocket = home / "wayland-1";
  linux_os::testing::BareCompositor compositor(compositorSocket);
  ASSERT_TRUE(compositor.running());
  linux_os::testing::ScopedEnvironment environment;
  environment.set("HOME", home.path());
  environment.set("XDG_CONFIG_HOME", home / "config");
  environment.set("XDG_DATA_HOME", home / "data");
  const struct {
    const char* what;
    const char* session;
    std::optional<std::string> waylandDisplay;
    const std::optional<std::string>& display;
    bool known;
  } cases[] = {
      {"X11", "x11", std::nullopt, display.name(), true},
      {"Wayland", "wayland", compositorSocket, display.name(), false},
      {"X11 without XFixes", "x11", std::nullopt, withoutXFixes.name(), false},
  };
  for (const auto& c : cases) {
    environment.set("XDG_SESSION_TYPE", c.session);
    environment.set("WAYLAND_DISPLAY", c.waylandDisplay);
    environment.set("DISPLAY", c.display);
    programs::HeadlessInterface interface;
    programs::LinuxPlatform platform({programs::LinuxPlatform::Program::application,
                                      {"tavrin"},
                                      linux_os::BundleLayout{home / "Tavrin.app"},
                                      "1.0.0",
                                      "",
                                      false},
                                     interface);
    const auto current = platform.cursors().currentSystemCursorHotSpot();
    if (c.known) {
      EXPECT_EQ(current, platform.cursors().pointingHandCursorHotSpot()) << c.what;
    } else {
      EXPECT_EQ(current, std::nullopt) << c.what;
    }
  }
}

}  // namespace
}  // namespace tavrin
