// The front application from a real GNOME Shell and a real KWin, each headless on the test's
// private session bus, with clients of the project's own Wayland test window.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Platform/linux/desktop/LinuxWorkspace.h"
#include "Platform/linux/desktop/ShellFrontApplication.h"
#include "Platform/linux/system/ThreadDispatch.h"
#include "Platform/sim/SimMachine.h"
#include "Tavrin/policy/ApplicationToggle.h"
#include "Tavrin/settings/SettingsCatalogue.h"
#include "Tavrin/synthesis/Clicker.h"
#include "tests/linux/ServicesTestSupport.h"
#include "tests/linux/SpawnedProcess.h"
#include "tests/linux/WaylandClientSupport.h"

namespace tavrin::platform {
void PrintTo(const RunningApplication& application, std::ostream* out) {
  *out << "{" << application.bundleIdentifier.value_or("(none)") << ", "
       << application.localizedName.value_or("(none)") << "}";
}
}  // namespace tavrin::platform

namespace tavrin::linux_os {
namespace {

using platform::RunningApplication;
using testing::Client;
using testing::kDesktopPatience;
using testing::LineReader;
using Shell = ShellFrontApplication::Shell;

// Neither shell runs as root in a session; under root they run as nobody.
constexpr uid_t kShellUser = 65534;
const RunningApplication kFirefox{"org.mozilla.firefox", "firefox-esr"};
const RunningApplication kEditor{"org.gnome.gedit", "Text Editor"};
constexpr const char* kTestFocusUuid = "tavrin-test-focus@brackwell.com";

// A program of the shell's user, with its output in a log, ended when the object goes.
class ShellProgram {
 public:
  ShellProgram(std::vector<std::string> words, std::vector<std::string> environment,
               const std::string& log) {
    if (::geteuid() == 0) {
      std::vector<std::string> prefix = {"setpriv", "--reuid=65534", "--regid=65534",
                                         "--clear-groups"};
      words.insert(words.begin(), prefix.begin(), prefix.end());
    }
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                       0644);
    ::posix_spawn_file_actions_adddup2(&actions, 1, 2);
    auto argv = testing::pointers(words);
    auto envp = testing::pointers(environment);
    process_.spawn(&actions, argv.data(), envp.data());
    ::posix_spawn_file_actions_destroy(&actions);
  }

  bool started() const { return process_.started(); }
  void stop() { process_.stop(); }

 private:
  testing::SpawnedProcess process_;
};

// The shell's news as the workspace would log it, and its changes, for a test to wait for.
class ShellNews {
 public:
  ShellFrontApplication::Handlers handlers() {
    return {[this](const RunningApplication& application) { changes.add(application); },
            [this](const std::string& why) { add("unknown: " + why); },
            [this] { add("known again"); }};
  }
  std::vector<std::string> waitFor(std::size_t count) {
    std::unique_lock lock(mutex_);
    EXPECT_TRUE(arrived_.wait_for(lock, kDesktopPatience, [&] { return lines_.size() >= count; }))
        << "waited for " << count << " lines, have " << lines_.size();
    return lines_;
  }
  std::vector<std::string> now() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

  testing::FrontApplicationChanges changes;

 private:
  void add(const std::string& line) {
    std::lock_guard lock(mutex_);
    lines_.push_back(line);
    arrived_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<std::string> lines_;
};

// A headless GNOME Shell or KWin with a private home and runtime directory on the test's session
// bus; each start is a new shell process, as after a crash or a restart of the desktop.
class HeadlessShell {
 public:
  explicit HeadlessShell(Shell shell) : shell_(shell) {
    for (const auto* folder : {"config", "data", "runtime"})
      std::filesystem::create_directories(dir_ / folder);
    if (shell_ == Shell::gnomeShell) {
      const auto install = [this](const std::string& from, const std::string& uuid) {
        const std::filesystem::path extension = dir_ / ("data/gnome-shell/extensions/" + uuid);
        std::filesystem::create_directories(extension);
        for (const auto* file : {"metadata.json", "extension.js"})
          std::filesystem::copy_file(from + "/" + file, extension / file);
      };
      install(TAVRIN_GNOME_EXTENSION_DIR, ShellFrontApplication::kExtensionUuid);
      install(TAVRIN_GNOME_TEST_FOCUS_DIR, kTestFocusUuid);
      // Both switched on the way `gnome-extensions enable` would, in a settings file of the
      // test's own rather than in dconf.
      std::filesystem::create_directories(dir_ / "config/glib-2.0/settings");
      testing::writeFile(dir_ / "config/glib-2.0/settings/keyfile",
                         std::string("[org/gnome/shell]\nenabled-extensions=['") +
                             ShellFrontApplication::kExtensionUuid + "', '" + kTestFocusUuid +
                             "']\n");
    } else {
      // KWin's package gives its program a file capability, which this sandbox may refuse to
      // exec; a copy carries none.
      std::filesystem::copy_file("/usr/bin/kwin_wayland", dir_ / "kwin_wayland");
    }
    if (::geteuid() == 0) {
      for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_.path()))
        EXPECT_EQ(::lchown(entry.path().c_str(), kShellUser, kShellUser), 0) << entry.path();
      EXPECT_EQ(::chown(dir_.path().c_str(), kShellUser, kShellUser), 0) << dir_.path();
    }
    ::chmod((dir_ / "runtime").c_str(), 0700);
  }
  ~HeadlessShell() {
    program_.reset();
    systemBus_.reset();
  }

  bool installed() const {
    return testing::onPath(shell_ == Shell::gnomeShell ? "gnome-shell" : "kwin_wayland");
  }
  std::string display() const { return dir_ / ("runtime/" + socketName()); }
  std::string log() const { return dir_ / "shell.log"; }

  // A new shell process; true once its compositor takes clients and it serves the bus name.
  bool start() {
    program_.reset();
    if (shell_ == Shell::gnomeShell && !systemBus_) {
      // GNOME Shell asks the login manager on the system bus; a private bus stands in for it.
      systemBus_ = std::make_unique<ShellProgram>(
          std::vector<std::string>{"dbus-daemon", "--session", "--nofork",
                                   "--address=unix:path=" + (dir_ / "runtime/system_bus")},
          baseEnvironment(), log());
    }
    std::vector<std::string> words;
    if (shell_ == Shell::gnomeShell) {
      words = {"gnome-shell",       "--headless", "--wayland",         "--no-x11",
               "--virtual-monitor", "800x600",    "--wayland-display", socketName()};
    } else {
      words = {dir_ / "kwin_wayland",
               "--virtual",
               "--socket",
               socketName(),
               "--width",
               "800",
               "--height",
               "600",
               "--no-lockscreen",
               "--no-global-shortcuts",
               "--no-kactivities"};
    }
    std::filesystem::remove(display());
    program_ = std::make_unique<ShellProgram>(words, baseEnvironment(), log());
    return program_->started() && waitForBusName() && waitForDisplay();
  }
  void stop() { program_.reset(); }

  // Brings a window of the class to the front. KWin gives every new window the focus by itself;
  // GNOME Shell does not while another window has it, and is asked through the test extension.
  bool focus(const std::string& windowClass) {
    if (shell_ == Shell::kwin) return true;
    sd_bus* bus = BusLoop::openSession();
    if (bus == nullptr) return false;
    sd_bus_message* reply = nullptr;
    int found = 0;
    const bool called =
        ::sd_bus_call_method(bus, "org.gnome.Shell", "/com/brackwell/TavrinTest/Focus",
                             "com.brackwell.TavrinTest.Focus", "Activate", nullptr, &reply, "s",
                             windowClass.c_str()) >= 0 &&
        ::sd_bus_message_read(reply, "b", &found) >= 0;
    ::sd_bus_message_unref(reply);
    ::sd_bus_flush_close_unref(bus);
    return called && found;
  }

 private:
  std::string socketName() const {
    return shell_ == Shell::gnomeShell ? "gnome-test" : "kwin-test";
  }
  std::vector<std::string> baseEnvironment() const {
    const char* path = std::getenv("PATH");
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    return {std::string("PATH=") + (path != nullptr ? path : "/usr/bin:/bin"),
            std::string("DBUS_SESSION_BUS_ADDRESS=") + (bus != nullptr ? bus : ""),
            "DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + (dir_ / "runtime/system_bus"),
            "HOME=" + dir_.path(),
            "XDG_CONFIG_HOME=" + dir_ / "config",
            "XDG_DATA_HOME=" + dir_ / "data",
            "XDG_RUNTIME_DIR=" + dir_ / "runtime",
            "GSETTINGS_BACKEND=keyfile",
            "LC_ALL=C"};
  }
  // Waits, through inotify, until the compositor's socket is there.
  bool waitForDisplay() const {
    const int watch = ::inotify_init1(IN_CLOEXEC);
    if (watch < 0) return false;
    ::inotify_add_watch(watch, (dir_ / "runtime").c_str(), IN_CREATE | IN_MOVED_TO);
    const auto deadline = testing::Clock::now() + kDesktopPatience;
    bool there = std::filesystem::exists(display());
    while (!there && testing::Clock::now() < deadline) {
      pollfd fd = {watch, POLLIN, 0};
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - testing::Clock::now());
      if (::poll(&fd, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0))) > 0) {
        // What the events say is not needed: the display's file is looked for below.
        char events[4096];
        [[maybe_unused]] const ssize_t drained = ::read(watch, events, sizeof events);
      }
      there = std::filesystem::exists(display());
    }
    ::close(watch);
    return there;
  }
  // Waits, through the bus's own NameOwnerChanged, until the shell owns its name.
  bool waitForBusName() {
    const char* name = shell_ == Shell::gnomeShell ? "org.gnome.Shell" : "org.kde.KWin";
    sd_bus* bus = BusLoop::openSession();
    if (bus == nullptr) return false;
    bool owned = false;
    const std::string rule =
        std::string(
            "type='signal',sender='org.freedesktop.DBus',member='NameOwnerChanged',"
            "arg0='") +
        name + "'";
    sd_bus_slot* slot = nullptr;
    ::sd_bus_add_match(
        bus, &slot, rule.c_str(),
        [](sd_bus_message* message, void* context, sd_bus_error*) {
          const char *n = nullptr, *from = nullptr, *to = nullptr;
          if (::sd_bus_message_read(message, "sss", &n, &from, &to) >= 0 && *to != '\0')
            *static_cast<bool*>(context) = true;
          return 0;
        },
        &owned);
    owned = ::sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                 "org.freedesktop.DBus", "GetNameOwner", nullptr, nullptr, "s",
                                 name) >= 0;
    const auto deadline = testing::Clock::now() + kDesktopPatience;
    while (!owned && testing::Clock::now() < deadline) {
      if (::sd_bus_process(bus, nullptr) > 0) continue;
      const auto left =
          std::chrono::duration_cast<std::chrono::microseconds>(deadline - testing::Clock::now());
      ::sd_bus_wait(bus, static_cast<std::uint64_t>(std::max<std::int64_t>(left.count(), 0)));
    }
    ::sd_bus_slot_unref(slot);
    ::sd_bus_flush_close_unref(bus);
    return owned;
  }

  const Shell shell_;
  testing::TempDirectory dir_;
  std::unique_ptr<ShellProgram> systemBus_;
  std::unique_ptr<ShellProgram> program_;
};

// A call of the shell's own method on the extension's bus object; true when the shell answered.
bool callShellExtensions(const char* method) {
  sd_bus* bus = BusLoop::openSession();
  if (bus == nullptr) return false;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  const bool done = ::sd_bus_call_method(bus, "org.gnome.Shell", "/org/gnome/Shell",
                                         "org.gnome.Shell.Extensions", method, &error, nullptr, "s",
                                         ShellFrontApplication::kExtensionUuid) >= 0;
  ::sd_bus_error_free(&error);
  ::sd_bus_flush_close_unref(bus);
  return done;
}

bool kwinScriptLoaded() {
  sd_bus* bus = BusLoop::openSession();
  if (bus == nullptr) return false;
  sd_bus_message* reply = nullptr;
  int loaded = 0;
  if (::sd_bus_call_method(bus, "org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting",
                           "isScriptLoaded", nullptr, &reply, "s",
                           ShellFrontApplication::kKWinPluginName) >= 0)
    ::sd_bus_message_read(reply, "b", &loaded);
  ::sd_bus_message_unref(reply);
  ::sd_bus_flush_close_unref(bus);
  return loaded != 0;
}

class ShellTest : public ::testing::TestWithParam<Shell> {
 protected:
  void SetUp() override {
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr)
      GTEST_SKIP() << "needs a private session bus: run under dbus-run-session";
    if (!shell_.installed())
      GTEST_SKIP() << ShellFrontApplication::shellName(GetParam()) << " is not installed";
    ASSERT_TRUE(shell_.start()) << "the shell did not come up:\n"
                                << testing::readFile(shell_.log()).value_or("(no log)");
  }
  // The browser's window in front, once the shell's script reports at all; none (the test
  // failed, with the shell's log) when it did not come.
  std::unique_ptr<Client> browserInFront() {
    auto browser = std::make_unique<Client>(shell_.display(), "firefox-esr");
    if (!browser->mapped() || !waitUntilTheShellReports()) {
      ADD_FAILURE() << "the browser's window did not come to the front:\n"
                    << testing::readFile(shell_.log()).value_or("(no log)");
      return nullptr;
    }
    return browser;
  }

  // A monitor of the shell under test; none (the test failed, saying why) when it cannot connect.
  std::unique_ptr<ShellFrontApplication> connectMonitor(ShellNews& news) {
    std::string whyNot;
    auto monitor =
        ShellFrontApplication::connect(GetParam(), BusLoop::openSession(), news.handlers(), whyNot);
    if (!monitor) ADD_FAILURE() << whyNot;
    return monitor;
  }

  // The first monitor waits until the shell's script reports at all (GNOME Shell enables its
  // extensions late in its start-up); the one under test then meets a shell that is ready.
  bool waitUntilTheShellReports() {
    ShellNews news;
    std::string whyNot;
    auto probe =
        ShellFrontApplication::connect(GetParam(), BusLoop::openSession(), news.handlers(), whyNot);
    if (!probe) return false;
    if (probe->front()) return true;
    news.changes.waitFor(1);
    return probe->front().has_value();
  }

  testing::PrivateDesktopEntries desktop_;
  HeadlessShell shell_{GetParam()};
};

TEST_P(ShellTest, FollowsTheApplicationInFrontBetweenTwoClients) {
  const auto browser = browserInFront();
  ASSERT_TRUE(browser);

  ShellNews news;
  auto front = connectMonitor(news);
  ASSERT_TRUE(front);
  EXPECT_EQ(front->front(), kFirefox);  // read at start, no change reported for it

  Client editor(shell_.display(), "org.gnome.gedit");
  ASSERT_TRUE(editor.mapped());
  ASSERT_TRUE(shell_.focus("org.gnome.gedit"));
  EXPECT_EQ(news.changes.waitFor(1), (std::vector<RunningApplication>{kEditor}));
  ASSERT_TRUE(editor.send("window"));  // another window of the same application: no change
  ASSERT_TRUE(editor.send("title Another title"));
  editor.close();  // its windows go, and the focus returns to the browser
  EXPECT_EQ(news.changes.waitFor(2), (std::vector<RunningApplication>{kEditor, kFirefox}));
  EXPECT_EQ(front->front(), kFirefox);
  EXPECT_TRUE(news.now().empty());
  if (GetParam() == Shell::kwin) {
    EXPECT_TRUE(kwinScriptLoaded());
    front.reset();  // quitting unloads the script
    EXPECT_FALSE(kwinScriptLoaded());
  }
}

TEST_P(ShellTest, TheShellRestartingMakesItUnknownOnceThenKnownAgain) {
  {
    const auto browser = browserInFront();
    ASSERT_TRUE(browser);
  }
  ShellNews news;
  const auto front = connectMonitor(news);
  ASSERT_TRUE(front);

  shell_.stop();
  const std::string shellName = ShellFrontApplication::shellName(GetParam());
  EXPECT_EQ(news.waitFor(1),
            (std::vector<std::string>{"unknown: " + shellName + " left the session bus"}));
  EXPECT_EQ(front->front(), std::nullopt);

  ASSERT_TRUE(shell_.start());
  Client editor(shell_.display(), "org.gnome.gedit");
  ASSERT_TRUE(editor.mapped());
  EXPECT_EQ(news.changes.waitFor(1), (std::vector<RunningApplication>{kEditor}));
  EXPECT_EQ(
      news.waitFor(2),
      (std::vector<std::string>{"unknown: " + shellName + " left the session bus", "known again"}));
  EXPECT_EQ(front->front(), kEditor);
}

TEST_P(ShellTest, OnlyTheShellMayTellTheFrontApplication) {
  const auto browser = browserInFront();
  ASSERT_TRUE(browser);
  ShellNews news;
  const auto front = connectMonitor(news);
  ASSERT_TRUE(front);

  sd_bus* stranger = BusLoop::openSession();
  ASSERT_NE(stranger, nullptr);
  sd_bus_error error = SD_BUS_ERROR_NULL;
  EXPECT_LT(::sd_bus_call_method(stranger, ShellFrontApplication::kBusName,
                                 ShellFrontApplication::kObjectPath,
                                 ShellFrontApplication::kInterface, "Activated", &error, nullptr,
                                 "ss", "org.gnome.gedit", "org.gnome.gedit"),
            0);
  EXPECT_STREQ(error.name, SD_BUS_ERROR_ACCESS_DENIED);
  ::sd_bus_error_free(&error);
  ::sd_bus_flush_close_unref(stranger);
  EXPECT_EQ(front->front(), kFirefox);
}

// The simulated machine on this desktop's workspace: the engine's application policy meets the
// front application as the program composes it here.
class MachineOnThisDesktop : public sim::SimMachine {
 public:
  explicit MachineOnThisDesktop(platform::Workspace& desktop) : desktop_(desktop) {
    platform::installPlatform(this);
    SettingsCatalogue::resetForTesting();
    Clicker::resetForTesting();
  }
  ~MachineOnThisDesktop() override {
    Clicker::resetForTesting();
    SettingsCatalogue::resetForTesting();
    platform::installPlatform(nullptr);
  }
  platform::Workspace& workspace() override { return desktop_; }

 private:
  platform::Workspace& desktop_;
};

TEST_P(ShellTest, ABlockedApplicationInFrontSwitchesTheGesturesOffAsOnEveryDesktop) {
  const auto browser = browserInFront();
  ASSERT_TRUE(browser);
  auto& environment = desktop_.environment;
  environment.set("XDG_SESSION_TYPE", "wayland");
  environment.set("WAYLAND_DISPLAY", shell_.display());
  environment.set("XDG_CURRENT_DESKTOP", GetParam() == Shell::gnomeShell ? "GNOME" : "KDE");
  const auto source = FrontApplicationSource::fromEnvironment();
  ASSERT_EQ(source.kind, GetParam() == Shell::gnomeShell ? FrontApplicationSource::Kind::gnomeShell
                                                         : FrontApplicationSource::Kind::kwin);

  testing::FrontApplicationChanges changes;  // outlives the queue that adds to it
  ThreadQueue mainQueue("main");
  class NoLog : public platform::SystemLog {
    void write(platform::SystemLogLevel, std::string_view text) override { ADD_FAILURE() << text; }
  } log;
  LinuxWorkspace workspace(BundleLayout{desktop_.directory / "Tavrin.app"}, mainQueue, log, source,
                           nullptr);
  MachineOnThisDesktop machine(workspace);
  machine.simSettings().seed("disabledApps", std::string(R"(["org.gnome.gedit"])"));
  std::optional<ApplicationToggle> toggle;
  mainQueue.sync([&] { toggle.emplace(machine, SettingsCatalogue::shared()); });
  // After the policy's own observer: a change seen here has been judged by the policy.
  workspace.addObserver(platform::WorkspaceNotificationName::didActivateApplication,
                        [&](const platform::WorkspaceNotification& note) {
                          const auto found = note.userInfo.find(platform::kWorkspaceApplicationKey);
                          ASSERT_NE(found, note.userInfo.end());
                          changes.add(std::get<RunningApplication>(found->second));
                        });
  EXPECT_FALSE(toggle->disabledForApp());

  Client editor(shell_.display(), "org.gnome.gedit");
  ASSERT_TRUE(editor.mapped());
  ASSERT_TRUE(shell_.focus("org.gnome.gedit"));
  EXPECT_EQ(changes.waitFor(1), (std::vector<RunningApplication>{kEditor}));
  EXPECT_TRUE(toggle->disabledForApp());
  mainQueue.sync([&] { EXPECT_EQ(toggle->frontAppId(), "org.gnome.gedit"); });
  editor.close();
  EXPECT_EQ(changes.waitFor(2), (std::vector<RunningApplication>{kEditor, kFirefox}));
  EXPECT_FALSE(toggle->disabledForApp());
  mainQueue.sync([&] { toggle.reset(); });
}

TEST(FrontApplicationSourceTest, AWaylandSessionOfGnomeOrPlasmaAsksItsShell) {
  struct Case {
    const char* session;
    const char* desktop;
    FrontApplicationSource::Kind kind;
  };
  using Kind = FrontApplicationSource::Kind;
  const Case cases[] = {
      {"wayland", "GNOME", Kind::gnomeShell},
      {"wayland", "ubuntu:GNOME", Kind::gnomeShell},
      {"wayland", "KDE", Kind::kwin},
      {"x11", "GNOME", Kind::x11},  // X11 itself tells the active window there
      {"x11", "KDE", Kind::x11},
  };
  for (const Case& c : cases) {
    testing::ScopedEnvironment environment;
    environment.set("XDG_SESSION_TYPE", c.session);
    environment.set("XDG_CURRENT_DESKTOP", c.desktop);
    environment.set("WAYLAND_DISPLAY", "/nonexistent/wayland-0");
    environment.set("DISPLAY", ":99");
    EXPECT_EQ(FrontApplicationSource::fromEnvironment().kind, c.kind)
        << c.session << " " << c.desktop;
  }
}

INSTANTIATE_TEST_SUITE_P(Shells, ShellTest, ::testing::Values(Shell::gnomeShell, Shell::kwin),
                         [](const ::testing::TestParamInfo<Shell>& info) {
                           return info.param == Shell::gnomeShell ? "GnomeShell" : "KWin";
                         });

class GnomeShellTest : public ShellTest {};

TEST_P(GnomeShellTest, TheExtensionSwitchedOffMakesItUnknownOnceThenKnownAgain) {
  const auto browser = browserInFront();
  ASSERT_TRUE(browser);
  ShellNews news;
  const auto front = connectMonitor(news);
  ASSERT_TRUE(front);

  ASSERT_TRUE(callShellExtensions("DisableExtension"));
  const std::string off = std::string(
                              "unknown: the GNOME Shell extension is not enabled; enable "
                              "it with `gnome-extensions enable ") +
                          ShellFrontApplication::kExtensionUuid + "`";
  EXPECT_EQ(news.waitFor(1), (std::vector<std::string>{off}));
  EXPECT_EQ(front->front(), std::nullopt);
  ASSERT_TRUE(front->advice());
  EXPECT_NE(front->advice()->find("gnome-extensions enable tavrin@brackwell.com"),
            std::string::npos);
  ASSERT_TRUE(callShellExtensions("EnableExtension"));
  EXPECT_EQ(news.waitFor(2), (std::vector<std::string>{off, "known again"}));
  EXPECT_EQ(news.changes.waitFor(1), (std::vector<RunningApplication>{kFirefox}));
  EXPECT_EQ(front->front(), kFirefox);
  EXPECT_EQ(front->advice(), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Shells, GnomeShellTest, ::testing::Values(Shell::gnomeShell),
                         [](const ::testing::TestParamInfo<Shell>&) { return "GnomeShell"; });

}  // namespace
}  // namespace tavrin::linux_os
