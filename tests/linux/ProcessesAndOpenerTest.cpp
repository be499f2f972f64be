/*
 * Starts real child processes and checks what reaches them: their arguments, descriptors and
 * search path, and which program an application reference leads to. Reporting programs take the
 * place of the application and the launcher; each start sends the program's path and arguments
 * through a ReportPipe, and the test reads them back. BundleLayout supplies the paths on which the
 * opener, the process list and the test fixture agree.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "Platform/linux/system/ApplicationOpener.h"
#include "Platform/linux/system/BundleLayout.h"
#include "Platform/linux/system/PosixProcesses.h"
#include "Platform/linux/desktop/RunningPrograms.h"
#include "tests/linux/ServicesTestSupport.h"

namespace tavrin::linux_os {
namespace {

using platform::ApplicationReference;
using testing::ReportPipe;
using testing::TempDirectory;

// A path that breaks any command it were pasted into.
const std::string kHostileName = "Tav $(touch pwned) `id` \"q\" 'a'; rm x.app";

TEST(PosixProcesses, HandsEachArgumentOverAsItStandsAndWaits) {
  TempDirectory dir;
  const std::string out = dir / "out";
  PosixProcesses processes({"/prog", "a"}, std::nullopt);
  EXPECT_EQ(processes.arguments(), (std::vector<std::string>{"/prog", "a"}));
  EXPECT_EQ(processes.processIdentifier(), static_cast<int>(::getpid()));
  // After -c and its script, sh takes the next word as $0, here the output file, and the rest as
  // "$@". printf repeats its format for each of the three arguments, so the empty one leaves a
  // bare "|" and the star must arrive unexpanded.
  ASSERT_TRUE(processes.launch(
      "/bin/sh", {"-c", "printf '%s|' \"$@\" > \"$0\"", out, kHostileName, "", "*"}, true));
  // Waited for: the file is complete when launch returns.
  EXPECT_EQ(testing::readFile(out), kHostileName + "||*|");
  EXPECT_FALSE(std::filesystem::exists(dir / "pwned"));
  // A program that cannot be started gives false whether or not the caller waits, and whether it
  // was named by path or by bare name.
  EXPECT_FALSE(processes.launch(dir / "missing", {}, true));
  EXPECT_FALSE(processes.launch("no-such-program-anywhere", {}, false));
}

TEST(PosixProcesses, TheChildGetsOnlyTheStandardDescriptors) {
  TempDirectory dir;
  const int inherited = ::open("/dev/null", O_RDONLY);  // no O_CLOEXEC, as a careless open would
  // A number below 3 would be one of the standard descriptors, which the child is meant to have,
  // and the test would prove nothing.
  ASSERT_GE(inherited, 3);
  PosixProcesses processes({}, std::nullopt);
  ASSERT_TRUE(processes.launch(
      "/bin/sh", {"-c", "ls /proc/self/fd > \"$1\"", "sh", dir / "fds", std::to_string(inherited)},
      true));
  const auto listed = testing::readFile(dir / "fds");
  ::close(inherited);
  // ls writes one name per line when its output is a file, so newlines count descriptors: 0, 1, 2
  // and the directory make 4, and a leaked one would make 5.
  ASSERT_TRUE(listed);
  // ls itself holds one more: the directory it reads.
  EXPECT_EQ(std::count(listed->begin(), listed->end(), '\n'), 4) << *listed;
}

TEST(PosixProcesses, FindsBareNamesInTheToolsDirectoryFirstAndGivesItToShells) {
  TempDirectory dir;
  ReportPipe report(dir / "report");
  testing::writeReportingProgram(dir / "tools/tavrin-test-tool", report.path());
  PosixProcesses processes({}, dir / "tools");
  // Without waiting, launch may return before the tool has run, so the outcome is taken from the
  // report. It begins with the tool's full path, which shows that the bare name was resolved in
  // the tools directory.
  ASSERT_TRUE(processes.launch("tavrin-test-tool", {"x"}, false));
  EXPECT_EQ(report.read(), dir / "tools/tavrin-test-tool" + "\nx\n");
  // A shell started here finds the tool by name too.
  ASSERT_TRUE(processes.launch("/bin/sh", {"-c", "tavrin-test-tool \"$1\"", "sh", "y"}, false));
  EXPECT_EQ(report.read(), dir / "tools/tavrin-test-tool" + "\ny\n");
}

TEST(BundleLayout, FindsTheApplicationAroundEitherProgram) {
  const BundleLayout layout{"/opt/t/Tavrin.app"};
  EXPECT_EQ(layout.applicationExecutable(), "/opt/t/Tavrin.app/Contents/MacOS/Tavrin");
  EXPECT_EQ(layout.launcherExecutable(),
            "/opt/t/Tavrin.app/Contents/Library/LoginItems/TavrinLauncher.app/Contents/MacOS/"
            "TavrinLauncher");
  // The launcher sits in a bundle of its own inside the application's. The search must not stop at
  // TavrinLauncher.app but go on to the outer Tavrin.app.
  for (const std::string& program : {layout.applicationExecutable(), layout.launcherExecutable(),
                                     layout.programsDirectory() + "/tavrin-open"}) {
    EXPECT_EQ(BundleLayout::aroundProgram(program).applicationBundle, layout.applicationBundle)
        << program;
  }
  // A program outside any bundle gets the fixed installation path.
  EXPECT_EQ(BundleLayout::aroundProgram("/usr/bin/tavrin-open").applicationBundle,
            "/usr/lib/tavrin/Tavrin.app");
}

// Builds a bundle with a reporting program at each of its two executable paths. Members are
// initialised in declaration order, so dir must stay ahead of bundle and report, and bundle ahead
// of layout. The hostile folder name puts spaces, quotes and shell syntax into the bundle path, so
// a command that failed to quote it would break.
class OpenerTest : public ::testing::Test {
 protected:
  OpenerTest()
      : bundle(dir / (kHostileName + "/Tavrin.app")), layout{bundle}, report(dir / "report") {
    testing::writeReportingProgram(layout.applicationExecutable(), report.path());
    testing::writeReportingProgram(layout.launcherExecutable(), report.path());
  }
  TempDirectory dir;
  std::string bundle;
  BundleLayout layout;
  ReportPipe report;
};

TEST_F(OpenerTest, OpensTheTwoProgramsByPathIdentifierAndName) {
  const ApplicationOpener opener(layout);
  using Kind = ApplicationReference::Kind;
  // A path may name a bundle, with or without a trailing slash, or the executable inside it.
  const std::vector<std::pair<ApplicationReference, std::string>> cases = {
      {{Kind::path, bundle}, layout.applicationExecutable()},
      {{Kind::path, bundle + "/"}, layout.applicationExecutable()},
      {{Kind::path, layout.launcherBundle()}, layout.launcherExecutable()},
      {{Kind::path, layout.applicationExecutable()}, layout.applicationExecutable()},
      {{Kind::bundleIdentifier, "com.brackwell.Tavrin"}, layout.applicationExecutable()},
      {{Kind::bundleIdentifier, "com.brackwell.TavrinLauncher"}, layout.launcherExecutable()},
      {{Kind::name, "Tavrin"}, layout.applicationExecutable()},
      {{Kind::name, "TavrinLauncher"}, layout.launcherExecutable()},
  };
  for (const auto& [reference, program] : cases) {
    const auto opened = opener.open(reference, {"relaunch", "3"});
    // open returns a variant: index 0 holds the child's process id, index 1 the reason for a
    // refusal. The message is built only when the assertion fails, so std::get<1> does not throw
    // on success.
    ASSERT_EQ(opened.index(), 0u) << reference.value << ": " << std::get<1>(opened);
    EXPECT_EQ(report.read(), program + "\nrelaunch\n3\n") << reference.value;
    waitForChild(std::get<0>(opened));
  }
}

TEST_F(OpenerTest, RefusesWhatIsNoneOfOurs) {
  const ApplicationOpener opener(layout);
  using Kind = ApplicationReference::Kind;
  // This folder exists but is no bundle, so a path's existence alone must not be enough.
  std::filesystem::create_directories(dir / "Plain");
  for (const ApplicationReference& reference :
       {ApplicationReference{Kind::bundleIdentifier, "org.example.Other"},
        ApplicationReference{Kind::name, "open"}, ApplicationReference{Kind::path, dir / "nothing"},
        ApplicationReference{Kind::path, dir / "Plain"}, ApplicationReference{Kind::path, ""}}) {
    const auto opened = opener.open(reference, {});
    ASSERT_EQ(opened.index(), 1u) << reference.value;
    EXPECT_FALSE(std::get<1>(opened).empty());
  }
}

// The relaunch commands as the application runs them: the shell finds the opener beside the
// running program, and the bundle path reaches the new instance as one argument.
TEST_F(OpenerTest, RelaunchCommandsStartTheApplicationThroughTheOpener) {
  const std::string opener = layout.programsDirectory() + "/tavrin-open";
  std::filesystem::copy_file(TAVRIN_OPENER_PATH, opener);
  ::chmod(opener.c_str(), 0755);
  PosixProcesses processes({}, layout.programsDirectory());
  // Only the first command passes the bundle's path. The other two give just a name or an
  // identifier, yet must start the programs of this fixture's bundle. Each expected text lacks its
  // last newline, which the comparison adds.
  const std::vector<std::pair<std::vector<std::string>, std::string>> commands = {
      {{"-c", "sleep 0.0; tavrin-open \"$1\"", "sh", bundle}, layout.applicationExecutable()},
      {{"-c", "sleep 0.0; tavrin-open -a Tavrin"}, layout.applicationExecutable()},
      {{"-c", "tavrin-open -b com.brackwell.TavrinLauncher --args relaunch 2"},
       layout.launcherExecutable() + "\nrelaunch\n2"},
  };
  for (const auto& [arguments, expected] : commands) {
    ASSERT_TRUE(processes.launch("/bin/sh", arguments, true));
    EXPECT_EQ(report.read(), expected + "\n") << arguments[1];
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "pwned"));
  // The opener's refusals end with status 1 and say why; a bad command line with 2.
  EXPECT_TRUE(processes.launch(
      "/bin/sh", {"-c", "tavrin-open -a Other; echo $? > \"$1\"", "sh", dir / "status"}, true));
  // The shell's own status is that of its last command, the echo, so the opener's status has to
  // travel through the file.
  EXPECT_EQ(testing::readFile(dir / "status"), "1\n");
  EXPECT_TRUE(processes.launch(
      "/bin/sh", {"-c", "tavrin-open; echo $? > \"$1\"", "sh", dir / "status"}, true));
  EXPECT_EQ(testing::readFile(dir / "status"), "2\n");
}

TEST(RunningPrograms, KnowsOurProgramsByTheirExecutables) {
  using platform::RunningApplication;
  const std::optional<RunningApplication> app =
      RunningApplication{"com.brackwell.Tavrin", "Tavrin"};
  const std::optional<RunningApplication> launcher =
      RunningApplication{"com.brackwell.TavrinLauncher", "TavrinLauncher"};
  const BundleLayout layout{"/usr/lib/tavrin/Tavrin.app"};
  EXPECT_EQ(RunningPrograms::programFor(layout.applicationExecutable()), app);
  // Linux adds " (deleted)" to the /proc/PID/exe link once the file is removed or replaced, as an
  // upgrade does. A program still running from the old file must be recognised all the same.
  EXPECT_EQ(RunningPrograms::programFor(layout.applicationExecutable() + " (deleted)"), app);
  EXPECT_EQ(RunningPrograms::programFor(layout.launcherExecutable()), launcher);
  // Neither a matching file name nor a matching tail is enough.
  // "/x/NotTavrin.app/Contents/MacOS/Tavrin" ends in "Tavrin.app/Contents/MacOS/Tavrin", so the
  // bundle's name must be compared as a whole path component.
  EXPECT_EQ(RunningPrograms::programFor("/usr/bin/Tavrin"), std::nullopt);
  EXPECT_EQ(RunningPrograms::programFor("/x/NotTavrin.app/Contents/MacOS/Tavrin"), std::nullopt);
}

TEST(RunningPrograms, ListsARunningProgramOfThisUser) {
  TempDirectory dir;
  const BundleLayout layout{dir / "Tavrin.app"};
  ReportPipe started(dir / "started");
  ReportPipe finish(dir / "finish");
  // A script's process runs the shell's executable, so the launcher here is a copy of the shell
  // running a script that reports that it runs, then stays until the test lets it go.
  std::filesystem::create_directories(
      std::filesystem::path(layout.launcherExecutable()).parent_path());
  std::filesystem::copy_file("/bin/sh", layout.launcherExecutable());
  const std::string script = dir / "script";
  testing::writeScript(script,
                       "echo up > '" + started.path() + "'\nread line < '" + finish.path() + "'\n");
  const auto pid = spawnProgram(layout.launcherExecutable(), {script}, {});
  ASSERT_TRUE(pid);
  // Wait for this report before listing: it proves that the child has already become the
  // launcher's executable. Listed earlier, it could still appear as the test program.
  EXPECT_EQ(started.read(), "up\n");
  const auto running = RunningPrograms().list(::getuid());
  // The user may have other programs of ours running, so the test looks for this entry instead of
  // comparing the whole list.
  EXPECT_NE(
      std::find(running.begin(), running.end(),
                platform::RunningApplication{"com.brackwell.TavrinLauncher", "TavrinLauncher"}),
      running.end());
  // The script is blocked reading this pipe, so the line must be written before waiting for the
  // child, or the wait would never end.
  testing::writeFile(finish.path(), "go\n");
  waitForChild(*pid);
}

}  // namespace
}  // namespace tavrin::linux_os
