/*
 * Checks the pieces a Linux program is put together from: reading the kernel's release text,
 * sorting command-line arguments, taking test variables from the environment, and the composed
 * platform with its cursor and log file. The first tests call plain functions with tables of
 * input. The platform tests need surroundings prepared first: they point the home and data
 * variables at a temporary directory, and the cursor test also starts X servers and a small
 * compositor. Because the platform is composed from the environment, the variables are set before
 * it is constructed.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Logging/FileDestination.h"
#include "Platform/linux/system/KernelSystemVersion.h"
#include "Programs/CommandLine.h"
#include "Programs/HeadlessInterface.h"
#include "Programs/LinuxPlatform.h"
#include "tests/linux/LinuxTestSupport.h"
#include "tests/linux/WaylandTestSupport.h"
#include "tests/linux/X11TestSupport.h"
#include "tests/programs/TestProbeVariables.h"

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

// The first entry is the program's own name, so a request counts only when exactly one argument
// follows it. An answered request gives 0; no value means the arguments were not a request for
// information.
TEST(CommandLine, AnswersOnlyALoneInformationArgument) {
  const programs::ProgramDescription program{"tavrin", "usage: tavrin\n"};
  using Args = std::vector<std::string>;
  EXPECT_EQ(programs::answerInformationRequest(program, Args{"tavrin", "--version"}), 0);
  EXPECT_EQ(programs::answerInformationRequest(program, Args{"tavrin", "--help"}), 0);
  EXPECT_EQ(programs::answerInformationRequest(program, Args{"tavrin", "-h"}), 0);
  EXPECT_EQ(programs::answerInformationRequest(program, Args{"tavrin"}), std::nullopt);
  EXPECT_EQ(programs::answerInformationRequest(program, Args{"tavrin", "--version", "extra"}),
            std::nullopt);
  // A --version behind another argument is not answered, even as the last one.
  EXPECT_EQ(programs::answerInformationRequest(program, Args{"l", "relaunch", "--version"}),
            std::nullopt);
  EXPECT_EQ(programs::answerInformationRequest(program, Args{"l", "relaunch", "3"}), std::nullopt);
}

TEST(CommandLine, OnlyQtsOwnOptionsPassTheApplication) {
  using Args = std::vector<std::string>;
  EXPECT_EQ(programs::firstArgumentNotForQt(Args{"tavrin"}), std::nullopt);
  // `-platform` takes the next argument as its value, so `xcb` is not reported; `-reverse` stands
  // alone.
  EXPECT_EQ(programs::firstArgumentNotForQt(Args{"tavrin", "-platform", "xcb", "-reverse"}),
            std::nullopt);
  EXPECT_EQ(programs::firstArgumentNotForQt(Args{"tavrin", "--version", "extra"}), "--version");
  // `:1` belongs to `-display`, which leaves `now` as the first argument that is not Qt's.
  EXPECT_EQ(programs::firstArgumentNotForQt(Args{"tavrin", "-display", ":1", "now"}), "now");
  // An option of Qt's without its value is no option of Qt's.
  EXPECT_EQ(programs::firstArgumentNotForQt(Args{"tavrin", "-platform"}), "-platform");
}

TEST(TestVariant, ProbeVariablesAreTakenOnceAndLeaveTheEnvironment) {
  namespace test = programs::test;
  ::setenv(test::kDescribeControlsFileVariable, "/tmp/controls.jsonl", 1);
  EXPECT_EQ(test::takeDescribeControlsFile(), "/tmp/controls.jsonl");
  // Taking the value also unsets the variable, so a second call finds nothing and a process
  // started later would not inherit it.
  EXPECT_EQ(std::getenv(test::kDescribeControlsFileVariable), nullptr);
  EXPECT_EQ(test::takeDescribeControlsFile(), std::nullopt);

  ::setenv(test::kAssumeInputAccessVariable, "yes", 1);
  // Being set is not enough: "yes" is refused and only "1" is accepted here.
  EXPECT_FALSE(test::assumeInputAccessRequested());
  ::setenv(test::kAssumeInputAccessVariable, "1", 1);
  EXPECT_TRUE(test::assumeInputAccessRequested());
  ::unsetenv(test::kAssumeInputAccessVariable);
  EXPECT_FALSE(test::assumeInputAccessRequested());
}

// The cursor as the composed platform reads it: from the X server of an X11 session, unknown in
// a Wayland session or from an X server without XFixes (so the force click behaves as without a
// browser).
TEST(LinuxPlatform, TheCursorIsReadOnX11AndUnknownOnWaylandOrWithoutXFixes) {
  linux_os::testing::VirtualDisplay display;
  // A second server with the extension switched off, for the case where X11 is there but the
  // cursor cannot be read.
  linux_os::testing::VirtualDisplay withoutXFixes({"-extension", "XFIXES"});
  if (!display.name() || !withoutXFixes.name()) GTEST_SKIP() << "Xvfb could not be started";
  linux_os::testing::Client page(*display.name());
  // The window under the pointer gets a cursor named hand2, which the X11 case below must
  // recognise as the pointing hand.
  page.show(page.windowUnderThePointer(), page.cursor(6, 0, std::string("hand2")));

  linux_os::testing::TempDirectory home;
  // A Wayland session's compositor, with an X server beside it as XWayland is.
  const std::string compositorSocket = home / "wayland-1";
  linux_os::testing::BareCompositor compositor(compositorSocket);
  ASSERT_TRUE(compositor.running());
  linux_os::testing::ScopedEnvironment environment;
  // Home, configuration and data all lie in the temporary directory, which keeps the test away
  // from the user's own files.
  environment.set("HOME", home.path());
  environment.set("XDG_CONFIG_HOME", home / "config");
  environment.set("XDG_DATA_HOME", home / "data");
  // The Wayland case keeps DISPLAY on the server that shows the hand. Its unknown cursor therefore
  // comes from the kind of session, not from a lack of an X server to ask.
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
    // A new platform for each case, built after the three session variables are set, so that no
    // choice carries over from the case before.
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

// Each run starts its log afresh by removing the last run's file; a directory in its place, with
// whatever is kept in it, is left alone, and the program says why it writes no log.
TEST(LinuxPlatform, ALogPathThatIsADirectoryIsNeverDeleted) {
  linux_os::testing::TempDirectory home;
  linux_os::testing::ScopedEnvironment environment;
  environment.set("HOME", home.path());
  environment.set("XDG_CONFIG_HOME", home / "config");
  environment.set("XDG_DATA_HOME", home / "data");
  programs::HeadlessInterface interface;
  programs::LinuxPlatform platform({programs::LinuxPlatform::Program::application,
                                    {"tavrin"},
                                    linux_os::BundleLayout{home / "Tavrin.app"},
                                    "1.0.0",
                                    "",
                                    false},
                                   interface);
  const std::string folder = home / "data/Tavrin";
  // The directory stands exactly where the log file would go and is not empty, so the check on
  // keep.txt would notice a recursive delete.
  std::filesystem::create_directories(folder + "/tavrin.log/notes");
  linux_os::testing::writeFile(folder + "/tavrin.log/notes/keep.txt", "mine");
  // An ordinary file left by an earlier run, as the counterpart: this one is to be removed.
  linux_os::testing::writeFile(folder + "/tavrinHelper.log", "the last run");

  ::testing::internal::CaptureStdout();
  // Standard output is captured around this call alone, because the reason for the refusal is
  // printed there while the caller just gets null.
  EXPECT_EQ(FileDestination::forNewRun(folder + "/tavrin.log", platform), nullptr);
  const std::string said = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(linux_os::testing::readFile(folder + "/tavrin.log/notes/keep.txt"), "mine");
  EXPECT_NE(said.find(folder + "/tavrin.log is not a file"), std::string::npos) << said;

  EXPECT_NE(FileDestination::forNewRun(folder + "/tavrinHelper.log", platform), nullptr);
  // The old file is already gone and no new one has taken its place, since nothing has been logged
  // yet.
  EXPECT_FALSE(std::filesystem::exists(folder + "/tavrinHelper.log")) << "a file is started anew";
}

}  // namespace
}  // namespace tavrin
