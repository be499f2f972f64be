/*
 * Tests the parts that tie the engine to a Linux desktop: autostart entries, journal fields,
 * application identifiers, desktop files, displays, updates and the workspace. Most cases call a
 * function that turns given input into text, flags or identifiers, so no desktop has to be
 * running. Where files or variables matter, the test builds them in a temporary folder and sets
 * the environment before it creates the object that reads it. The workspace tests add a thread
 * queue and a log that keeps its lines, to see what is reported and how often.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <future>
#include <mutex>

#include "Platform/linux/desktop/ApplicationIdentifiers.h"
#include "Platform/linux/desktop/DesktopEntries.h"
#include "Platform/linux/desktop/DrmDisplays.h"
#include "Platform/linux/system/JournalSystemLog.h"
#include "Platform/linux/desktop/LinuxWorkspace.h"
#include "Platform/linux/system/PackageManagedSoftwareUpdate.h"
#include "Platform/linux/system/ThreadDispatch.h"
#include "Platform/linux/desktop/X11Displays.h"
#include "Platform/linux/desktop/X11FrontApplication.h"
#include "Platform/linux/system/XdgLoginItems.h"
#include "tests/linux/ServicesTestSupport.h"

namespace tavrin::linux_os {
namespace {

using testing::ScopedEnvironment;
using testing::TempDirectory;

// The expected Exec line is taken from this same object, so the autostart test doesn't fix where
// inside the bundle the launcher lies.
const BundleLayout kLayout{"/usr/lib/tavrin/Tavrin.app"};
constexpr const char* kLauncherId = "com.brackwell.TavrinLauncher";

TEST(XdgLoginItems, WritesAndRemovesTheLaunchersAutostartEntry) {
  TempDirectory dir;
  ScopedEnvironment environment;
  // Set before the items are created, because their folder is derived from these variables when
  // none is passed. The test doesn't create config or autostart itself; enabling the item has to.
  environment.set("XDG_CONFIG_HOME", dir / "config");
  environment.set("HOME", dir / "home");
  XdgLoginItems items(kLayout);
  const std::string entry = dir / "config/autostart/com.brackwell.TavrinLauncher.desktop";

  ASSERT_TRUE(items.SMLoginItemSetEnabled(kLauncherId, true));
  const auto text = testing::readFile(entry);
  ASSERT_TRUE(text);
  EXPECT_NE(text->find("[Desktop Entry]\nType=Application\n"), std::string::npos);
  // The line breaks on both sides make sure that the key stands on a line of its own with nothing
  // after the closing quote.
  EXPECT_NE(text->find("\nExec=\"" + kLayout.launcherExecutable() + "\"\n"), std::string::npos);
  EXPECT_NE(text->find("\nX-GNOME-Autostart-enabled=true\n"), std::string::npos);
  struct stat info {};
  ASSERT_EQ(::stat(entry.c_str(), &info), 0);
  // The mask drops the file type bits from st_mode. An entry written by way of a private temporary
  // file could keep 0600, which this would catch.
  EXPECT_EQ(info.st_mode & 0777, 0644u);
  // Written again in place, with no temporary file left beside it.
  ASSERT_TRUE(items.SMLoginItemSetEnabled(kLauncherId, true));
  // The empty prefix lists everything in the folder, so a leftover of any name would fail the
  // comparison.
  EXPECT_EQ(testing::entriesStartingWith(dir / "config/autostart", ""),
            (std::vector<std::string>{"com.brackwell.TavrinLauncher.desktop"}));

  ASSERT_TRUE(items.SMLoginItemSetEnabled(kLauncherId, false));
  EXPECT_FALSE(std::filesystem::exists(entry));
  EXPECT_TRUE(items.SMLoginItemSetEnabled(kLauncherId, false));  // nothing to remove is fine
  // Only the launcher's identifier is accepted; another one gives false even though the folder can
  // be written.
  EXPECT_FALSE(items.SMLoginItemSetEnabled("org.example.Other", true));
}

TEST(XdgLoginItems, FindsTheAutostartDirectoryAsXdgSays) {
  ScopedEnvironment environment;
  environment.set("HOME", "/home/u");
  environment.set("XDG_CONFIG_HOME", "/cfg");
  // XDG_CONFIG_HOME wins over HOME when it holds an absolute path, and only "autostart" is
  // appended to it.
  EXPECT_EQ(XdgLoginItems::defaultAutostartDirectory(), "/cfg/autostart");
  environment.set("XDG_CONFIG_HOME", "relative");  // ignored, as the base-directory rules say
  EXPECT_EQ(XdgLoginItems::defaultAutostartDirectory(), "/home/u/.config/autostart");
  // nullopt removes the variable, which is a different case from a value that is ignored. With
  // neither variable there is no folder to name, and the result is empty rather than a path
  // relative to the working directory.
  environment.set("XDG_CONFIG_HOME", std::nullopt);
  environment.set("HOME", std::nullopt);
  EXPECT_EQ(XdgLoginItems::defaultAutostartDirectory(), std::nullopt);
}

TEST(XdgLoginItems, QuotesThePathForTheExecLine) {
  // Follow the backslash: quoting turns the one in "\e" into two, and the string value's own
  // escaping turns these into four. A quote first becomes \" and then \\". The two steps can't be
  // swapped, since the second one has to double the backslashes that the first one added.
  const auto text = XdgLoginItems::entryText(R"(/opt/a "b" $c `d` \e 100%/L)");
  ASSERT_TRUE(text);
  // Inside the quotes '"', '$', '`' and '\' are escaped, then '\' doubled again for the string
  // value; '%' becomes "%%", so no field code is read from the path.
  EXPECT_NE(text->find(R"(Exec="/opt/a \\"b\\" \\$c \\`d\\` \\\\e 100%%/L")"), std::string::npos)
      << *text;
  EXPECT_EQ(XdgLoginItems::entryText("relative/path"), std::nullopt);
  // A line break in the path would end the Exec line and let the rest of the path be read as a key
  // of its own, so no text is made at all.
  EXPECT_EQ(XdgLoginItems::entryText("/a\nExec=/bin/evil"), std::nullopt);
}

TEST(XdgLoginItems, FailsWhenTheEntryCannotBeWritten) {
  TempDirectory dir;
  // A plain file in the folder's place makes the write fail for every user, whereas removed
  // permissions wouldn't stop root.
  testing::writeFile(dir / "autostart", "a file where the folder should be");
  XdgLoginItems items(kLayout, dir / "autostart");
  EXPECT_FALSE(items.SMLoginItemSetEnabled(kLauncherId, true));
}

TEST(JournalSystemLog, BuildsTheEntrysFields) {
  using platform::SystemLogLevel;
  struct Case {
    SystemLogLevel level;
    const char* priority;
  };
  // The numbers are syslog's: 7 for debug, 6 for info and 3 for error.
  for (const Case& c :
       {Case{SystemLogLevel::debug, "PRIORITY=7"}, Case{SystemLogLevel::info, "PRIORITY=6"},
        Case{SystemLogLevel::error, "PRIORITY=3"}}) {
    // The text contains a '%' and a line break, and both must come through unchanged: it is never
    // treated as a format, and a message of two lines stays one field.
    EXPECT_EQ(JournalSystemLog::fields("tavrin", c.level, "com-brackwell-Tavrin 100% done\nnext"),
              (std::vector<std::string>{"MESSAGE=com-brackwell-Tavrin 100% done\nnext", c.priority,
                                        "SYSLOG_IDENTIFIER=tavrin"}));
  }
  // Writing never fails the caller, journal or not.
  JournalSystemLog("tavrin-test").write(SystemLogLevel::debug, "com-brackwell-Tavrin test entry");
  EXPECT_TRUE(makeSystemLog("tavrin-test") != nullptr);
}

TEST(ApplicationIdentifiers, MapsTheDesktopsApplicationsToTheEngines) {
  // "Firefox" shows that upper and lower case don't matter. "firefox-developer-edition" has an
  // identifier of its own although it begins with "firefox", so matching by prefix would give the
  // wrong one. An unknown name and an empty one both give nullopt.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"org.gnome.Settings", "com.apple.systemsettings"},
      {"gnome-control-center", "com.apple.systemsettings"},
      {"systemsettings", "com.apple.systemsettings"},
      {"Xfce4-settings-manager", "com.apple.systemsettings"},
      {"firefox-esr", "org.mozilla.firefox"},
      {"Firefox", "org.mozilla.firefox"},
      {"firefox-developer-edition", "org.mozilla.firefoxdeveloperedition"},
      {"Unity", "com.unity3d.UnityEditor5.x"},
      {"UnrealEditor", "com.epicgames.UE4Editor"},
      {"tavrin", "com.brackwell.Tavrin"},
      {"org.gnome.gedit", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [desktop, engine] : cases)
    EXPECT_EQ(engineIdentifierFor(desktop), engine) << desktop;
  // Where engineIdentifierFor() finds nothing, this function falls back to the desktop's own name,
  // so callers still get something to tell applications apart by.
  EXPECT_EQ(applicationIdentifierFor("org.gnome.gedit"), "org.gnome.gedit");
}

TEST(DesktopEntries, FindsTheEntryByNameOrWindowClassAndReadsItsName) {
  TempDirectory dir;
  ScopedEnvironment environment;
  // LC_ALL and LC_MESSAGES take precedence over LANG, so either of them set on the test machine
  // would change which Name is read.
  environment.set("LC_ALL", std::nullopt);
  environment.set("LC_MESSAGES", std::nullopt);
  environment.set("LANG", "de_DE.UTF-8");
  // LANG's de_DE.UTF-8 has to find Name[de], without country and encoding. The second group has a
  // Name too, which must not replace the one of [Desktop Entry].
  testing::writeFile(dir / "org.gnome.gedit.desktop",
                     "[Desktop Entry]\nName=Text Editor\nName[de]=Texteditor\n"
                     "[Desktop Action new]\nName=New Window\n");
  testing::writeFile(dir / "blender.desktop",
                     "[Desktop Entry]\nName=Blender\nStartupWMClass=Blender\n");
  DesktopEntries entries({dir.path()});
  // The list holds possible file names, tried without their ".desktop", and the second argument is
  // the window class to compare with StartupWMClass.
  const auto gedit = entries.find({"org.gnome.gedit", "Gedit"}, "Gedit");
  ASSERT_TRUE(gedit);
  EXPECT_EQ(gedit->id, "org.gnome.gedit");
  EXPECT_EQ(gedit->name, "Texteditor");
  // No file is called Blender.desktop, so the match comes from StartupWMClass, and the id is the
  // file's name in lower case.
  const auto blender = entries.find({"Blender", "blender-bin"}, "Blender");
  ASSERT_TRUE(blender);
  EXPECT_EQ(blender->id, "blender");
  // A name with slashes comes from a window and could point out of the folder; it must give no
  // entry.
  EXPECT_EQ(entries.find({"../etc/passwd"}, "Nothing"), std::nullopt);

  // The window's class says which application it is even without a desktop file.
  DesktopEntries none(std::vector<std::string>{});
  const auto firefox = none.applicationFor({"Navigator", "firefox-esr", {}});
  // With no desktop file the identifier is mapped from the class, and the class also serves as the
  // name shown.
  EXPECT_EQ(firefox, (platform::RunningApplication{"org.mozilla.firefox", "firefox-esr"}));
  const auto settings =
      none.applicationFor({"gnome-control-center", "Gnome-control-center", "org.gnome.Settings"});
  EXPECT_EQ(settings.bundleIdentifier, "com.apple.systemsettings");

  // A Wayland app_id stands as the class: it names the desktop file, matches its StartupWMClass,
  // or is the identifier itself.
  const struct {
    std::string appId;
    platform::RunningApplication application;
  } waylandCases[] = {
      {"org.gnome.gedit", {"org.gnome.gedit", "Texteditor"}},
      {"Blender", {"blender", "Blender"}},
      {"firefox", {"org.mozilla.firefox", "firefox"}},
      {"org.gnome.Settings", {"com.apple.systemsettings", "org.gnome.Settings"}},
      {"foot", {"foot", "foot"}},
      {"", {}},  // a toplevel that never set one
  };
  // Identifier and name are settled separately. "Blender" has no engine identifier and takes its
  // file's id "blender"; "org.gnome.Settings" is mapped but has no file here, so its name is the
  // app_id; "foot" has neither and stands for both. An empty app_id gives an empty application.
  for (const auto& [appId, application] : waylandCases)
    EXPECT_EQ(entries.applicationFor({"", appId, std::nullopt}), application) << appId;
}

TEST(X11Displays, AnOutputConnectingOrDisconnectingIsADisplayAddedOrRemoved) {
  // These are the values of RandR's connection state: Connected, Disconnected and
  // UnknownConnection.
  constexpr std::uint8_t connected = 0, disconnected = 1, unknown = 2;
  const auto add = std::optional<std::uint32_t>(platform::kDisplayAddFlag);
  const auto remove = std::optional<std::uint32_t>(platform::kDisplayRemoveFlag);
  EXPECT_EQ(X11Displays::flagsForChange(disconnected, connected), add);
  EXPECT_EQ(X11Displays::flagsForChange(std::nullopt, connected), add);  // a new output
  EXPECT_EQ(X11Displays::flagsForChange(connected, disconnected), remove);
  EXPECT_EQ(X11Displays::flagsForChange(connected, connected), std::nullopt);
  // A display that turns unknown isn't reported as removed here, in contrast to the DRM connectors
  // below.
  EXPECT_EQ(X11Displays::flagsForChange(connected, unknown), std::nullopt);
  EXPECT_EQ(X11Displays::flagsForChange(disconnected, disconnected), std::nullopt);
}

TEST(DrmDisplays, ConnectorsComingAndGoingAreDisplaysAddedOrRemoved) {
  TempDirectory dir;
  // Lays out a connector as the kernel does under /sys/class/drm: a folder named after it with a
  // file called status that holds one word and a line break.
  const auto status = [&](const std::string& connector, const std::string& text) {
    std::filesystem::create_directories(dir / connector);
    testing::writeFile(dir / (connector + "/status"), text);
  };
  status("card0", "connected\n");  // a card, not a connector
  status("card0-eDP-1", "connected\n");
  status("card0-HDMI-A-1", "disconnected\n");
  status("card0-DP-1", "connected\n");
  // "card0" is left out although it has a status file, because its name has no connector part.
  const auto before = DrmDisplays::connectorStates(dir.path());
  EXPECT_EQ(before, (std::map<std::string, bool>{
                        {"card0-DP-1", true}, {"card0-HDMI-A-1", false}, {"card0-eDP-1", true}}));
  status("card0-HDMI-A-1", "connected\n");
  // Only "connected" counts as true, so going from connected to unknown is a removal.
  status("card0-DP-1", "unknown\n");
  status("card1-VGA-1", "connected\n");
  const auto after = DrmDisplays::connectorStates(dir.path());
  using Change = std::pair<std::uint32_t, std::uint32_t>;
  const auto id = DrmDisplays::displayFor;
  // Changes come in the order of the names, since the states are kept in a map. eDP-1 is missing
  // because it didn't change, and VGA-1 counts as added although its card wasn't there before.
  EXPECT_EQ(DrmDisplays::changesBetween(before, after),
            (std::vector<Change>{{id("card0-DP-1"), platform::kDisplayRemoveFlag},
                                 {id("card0-HDMI-A-1"), platform::kDisplayAddFlag},
                                 {id("card1-VGA-1"), platform::kDisplayAddFlag}}));
  // A connector that vanishes altogether while connected is a removal as well, without ever having
  // read "disconnected".
  EXPECT_EQ(DrmDisplays::changesBetween({{"card0-eDP-1", true}}, {}),
            (std::vector<Change>{{id("card0-eDP-1"), platform::kDisplayRemoveFlag}}));
  EXPECT_TRUE(DrmDisplays::changesBetween(after, after).empty());
  // The identifier is derived from the whole name, so two outputs of one card stay apart.
  EXPECT_NE(id("card0-DP-1"), id("card0-DP-2"));
}

TEST(PackageManagedSoftwareUpdate, LeavesUpdatesToThePackageManager) {
  PackageManagedSoftwareUpdate update("1.4.2");
  update.setAutomaticallyChecksForUpdates(true);
  // The setting is accepted without complaint but has no effect, so a caller that reads it back
  // sees that no checks will run.
  EXPECT_FALSE(update.automaticallyChecksForUpdates());
  EXPECT_NE(update.checkForUpdatesText().find("1.4.2"), std::string::npos);
  EXPECT_NE(update.checkForUpdatesText().find("package manager"), std::string::npos);

  std::vector<std::string> told;
  PackageManagedSoftwareUpdate telling("1.4.2",
                                       [&told](const std::string& text) { told.push_back(text); });
  telling.checkForUpdates();
  // The callback gets the same text that checkForUpdatesText() returns, and gets it exactly once
  // for one check.
  EXPECT_EQ(told, std::vector<std::string>{telling.checkForUpdatesText()});
  update.checkForUpdates();  // nobody to tell: nothing happens
}

class RecordingLog : public platform::SystemLog {
 public:
  void write(platform::SystemLogLevel level, std::string_view text) override {
    // A log may be written to from the queue's thread as well as from the test's, and the vector
    // can't take two writers at once.
    std::lock_guard lock(mutex);
    // The view is only sure to be valid during the call, so its text is copied into a string.
    lines.emplace_back(level, std::string(text));
  }
  std::mutex mutex;
  std::vector<std::pair<platform::SystemLogLevel, std::string>> lines;
};

TEST(LinuxWorkspace, WithTheFrontUnknownSaysSoOnceAndReportsNoFront) {
  TempDirectory dir;
  ScopedEnvironment environment;
  // No compositor answers at that socket: a Wayland display left over from elsewhere.
  const std::string silent = dir / "wayland-0";
  environment.set("WAYLAND_DISPLAY", silent);
  environment.set("DISPLAY", std::nullopt);
  environment.set("XDG_SESSION_TYPE", std::nullopt);
  // Kept from the state with neither DISPLAY nor a session type, and handed to the workspace
  // further down. The later changes of the environment don't alter this copy.
  const auto source = FrontApplicationSource::fromEnvironment();
  EXPECT_EQ(source.kind, FrontApplicationSource::Kind::unknown);
  environment.set("XDG_SESSION_TYPE", "wayland");
  EXPECT_EQ(FrontApplicationSource::fromEnvironment().kind, FrontApplicationSource::Kind::unknown);
  environment.set("DISPLAY", ":7");
  // A DISPLAY is enough to choose X11 when no Wayland compositor answers, even though the session
  // type still says wayland.
  EXPECT_EQ(FrontApplicationSource::fromEnvironment().kind, FrontApplicationSource::Kind::x11);
  environment.set("WAYLAND_DISPLAY", std::nullopt);
  environment.set("XDG_SESSION_TYPE", "x11");
  EXPECT_EQ(FrontApplicationSource::fromEnvironment().kind, FrontApplicationSource::Kind::x11);

  RecordingLog log;
  ThreadQueue queue("workspace");
  LinuxWorkspace workspace(kLayout, queue, log, source, nullptr);
  EXPECT_EQ(workspace.frontmostApplication(), std::nullopt);
  // Asserted rather than expected, because the lines below read the first element.
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0].first, platform::SystemLogLevel::info);
  EXPECT_EQ(log.lines[0].second, LinuxWorkspace::unknownFrontText(source.whyUnknown));
  // rfind with position 0 can match only at the start, so this checks the prefix without searching
  // the rest.
  EXPECT_EQ(log.lines[0].second.rfind("com-brackwell-Tavrin ", 0), 0u);
  EXPECT_NE(log.lines[0].second.find("Wayland"), std::string::npos);
  // Text that begins with a dash isn't a URL, and a program started to open it could read it as an
  // option.
  EXPECT_FALSE(workspace.openURL("--help"));
}

TEST(LinuxWorkspace, ReportsAnOpenOnTheMainQueue) {
  TempDirectory dir;
  RecordingLog log;
  ThreadQueue queue("workspace");
  // The bundle lies in the empty temporary folder, so the start must fail, and the test sees the
  // error path without launching anything.
  LinuxWorkspace workspace(BundleLayout{dir / "Tavrin.app"}, queue, log, FrontApplicationSource{},
                           nullptr);
  // The callback refers to this promise from another thread, so the test has to wait for the
  // result before it leaves the scope. A promise takes one value only, so a second report would
  // throw.
  std::promise<std::optional<std::string>> done;
  workspace.openApplication(
      {platform::ApplicationReference::Kind::name, "Tavrin"}, {},
      [&](const std::optional<std::string>& error) { done.set_value(error); });
  // Blocks until the callback has run on the queue; if no outcome were reported, the test would
  // hang here instead of failing.
  const auto error = done.get_future().get();
  ASSERT_TRUE(error);  // no program there
  EXPECT_NE(error->find("Tavrin"), std::string::npos);
}

}  // namespace
}  // namespace tavrin::linux_os
