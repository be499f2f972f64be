/*
 * Tests how the front application is followed on Wayland, against three kinds of compositor. A
 * real headless sway with test clients shows focus moving between windows, a bare in-process
 * compositor shows the refusal when the protocol is missing, and a scripted in-process one sends
 * event orders that sway would not produce on request. The tests connect an adapter or a
 * workspace, cause a change, and compare the whole list of reported applications, so a surplus
 * report shows as well as a missing one. Reports are gathered in a FrontApplicationChanges and
 * awaited by count, since they come after the action that causes them.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wayland-server-core.h>

#include <sys/eventfd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "Platform/linux/desktop/LinuxWorkspace.h"
#include "Platform/linux/desktop/WaylandFrontApplication.h"
#include "Platform/linux/system/ThreadDispatch.h"
#include "tests/linux/ServicesTestSupport.h"
#include "tests/linux/WaylandClientSupport.h"
#include "tests/linux/WaylandTestSupport.h"
#include "wlr-foreign-toplevel-management-unstable-v1-server-protocol.h"

namespace tavrin::platform {
// GoogleTest finds this by argument-dependent lookup, so it has to sit in the namespace of
// RunningApplication. Failed comparisons then print the two fields in place of raw bytes.
void PrintTo(const RunningApplication& application, std::ostream* out) {
  *out << "{" << application.bundleIdentifier.value_or("(none)") << ", "
       << application.localizedName.value_or("(none)") << "}";
}
}  // namespace tavrin::platform

namespace tavrin::linux_os {
namespace {

using namespace std::chrono_literals;
using platform::RunningApplication;
using testing::BareCompositor;
using testing::Client;
using testing::environmentWith;
using testing::LineReader;
using testing::onPath;
using testing::pointers;
using Clock = std::chrono::steady_clock;

constexpr auto kPatience = 20s;
// sway will not run as root; under root the compositor runs as nobody.
constexpr uid_t kCompositorUser = 65534;

// A headless sway with a private runtime directory; its readiness is a line its configuration's
// exec writes into a named pipe once it serves clients.
class HeadlessCompositor {
 public:
  HeadlessCompositor() {
    // A return from any of the checks here leaves display_ empty, which is how a failed start is
    // told to SetUp.
    if (!onPath("sway") || !onPath("swaymsg")) return;
    const bool root = ::geteuid() == 0;
    const std::string ready = dir_ / "ready";
    ::mkfifo(ready.c_str(), 0600);
    // The shell that sway starts expands both variables, as sway sets them for its children. The
    // line that arrives has the form "wayland-1 /path/to/socket", split further down at its first
    // space.
    testing::writeFile(dir_ / "config",
                       "xwayland disable\n"
                       "exec sh -c \"echo $WAYLAND_DISPLAY $SWAYSOCK > " +
                           ready + "\"\n");
    // Sway creates its sockets in the directory and the exec'd shell opens the pipe for writing,
    // both as the unprivileged user, so both must belong to that user.
    if (root && (::chown(dir_.path().c_str(), kCompositorUser, kCompositorUser) != 0 ||
                 ::chown(ready.c_str(), kCompositorUser, kCompositorUser) != 0))
      return;
    // Opening a named pipe for reading normally blocks until a writer opens it. O_NONBLOCK lets
    // the open succeed before sway is started, so a sway that fails cannot hang the test here.
    const int readyFd = ::open(ready.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (readyFd < 0) return;

    std::vector<std::string> words;
    // setpriv changes the ids and then execs sway in the same process, so pid_ is sway's own pid.
    // The two numbers must agree with kCompositorUser, which owns the directory.
    if (root) words = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    for (const char* word : {"sway", "-c"}) words.emplace_back(word);
    words.push_back(dir_ / "config");
    const char* path = std::getenv("PATH");
    // Built from nothing and not from this process's environment, so that a desktop session's
    // DISPLAY or WAYLAND_DISPLAY does not reach sway. The headless backend and the pixman software
    // renderer need neither a screen nor a GPU.
    std::vector<std::string> environment = {
        std::string("PATH=") + (path != nullptr ? path : "/usr/bin:/bin"),
        "HOME=" + dir_.path(),
        "XDG_RUNTIME_DIR=" + dir_.path(),
        "WLR_BACKENDS=headless",
        "WLR_HEADLESS_OUTPUTS=1",
        "WLR_LIBINPUT_NO_DEVICES=1",
        "WLR_RENDERER=pixman",
        "LC_ALL=C"};
    // The actions run in the order added: descriptor 1 must already be the log file when
    // descriptor 2 is made a copy of it.
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions, 1, log().c_str(), O_WRONLY | O_CREAT, 0644);
    ::posix_spawn_file_actions_adddup2(&actions, 1, 2);
    auto argv = pointers(words);
    auto envp = pointers(environment);
    if (::posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    ::posix_spawn_file_actions_destroy(&actions);

    LineReader reader(readyFd);
    // Without a process there would be no writer, so the wait is skipped when the spawn failed.
    const auto line = pid_ > 0 ? reader.next(Clock::now() + kPatience) : std::nullopt;
    ::close(readyFd);
    if (!line) return;
    const auto space = line->find(' ');
    if (space == std::string::npos) return;
    // Stored with its directory because libwayland looks up a bare name in XDG_RUNTIME_DIR, and
    // this process's value is not the one sway was given.
    display_ = dir_ / line->substr(0, space);
    socket_ = line->substr(space + 1);
  }
  // Sway is ended and reaped here, before the members go, so dir_ outlives the process that uses
  // it as home and runtime directory.
  ~HeadlessCompositor() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  HeadlessCompositor(const HeadlessCompositor&) = delete;
  HeadlessCompositor& operator=(const HeadlessCompositor&) = delete;

  bool available() const { return onPath("sway"); }
  // The socket's path, for WAYLAND_DISPLAY; none when sway did not come up.
  const std::optional<std::string>& display() const { return display_; }
  std::string log() const { return dir_ / "sway.log"; }

  // What swaymsg says to do, done; false when it fails.
  bool command(const std::string& text) {
    // The whole command is one argument, with no shell between, so the quotes inside a criterion
    // reach sway unchanged.
    std::vector<std::string> words = {"swaymsg", "-s", socket_, text};
    auto argv = pointers(words);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int spawned = ::posix_spawnp(&pid, "swaymsg", &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return false;
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A swaymsg killed by a signal has no exit status and counts as failed, as does a nonzero
    // exit.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  // For "firefox-esr" the command is [app_id="firefox-esr"] focus. The id is put between the
  // quotes unescaped, so it must not contain a quote itself.
  bool focus(const std::string& appId) { return command("[app_id=\"" + appId + "\"] focus"); }

 private:
  testing::TempDirectory dir_;
  pid_t pid_ = -1;
  std::optional<std::string> display_;
  std::string socket_;
};

// GoogleTest builds a fresh fixture for each test, so each gets a sway of its own and no windows
// are left from the one before. A missing sway skips the test; one that is installed but does not
// start fails it, with its log in the message.
class WaylandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!compositor_.available()) GTEST_SKIP() << "sway is not installed";
    // A fatal failure in SetUp keeps the test body from running, which is what lets display()
    // dereference the optional unchecked.
    ASSERT_TRUE(compositor_.display()) << "sway did not come up:\n"
                                       << testing::readFile(compositor_.log()).value_or("(no log)");
  }
  const std::string& display() const { return *compositor_.display(); }

  HeadlessCompositor compositor_;
  testing::PrivateDesktopEntries desktop_;
  // These references point into desktop_, so it must stay declared above them.
  testing::TempDirectory& dir_ = desktop_.directory;
  testing::ScopedEnvironment& environment_ = desktop_.environment;
};

// Moves the focus in four ways: a new window, a command to each side, and the closing of the
// focused client. The expected list grows by one application at each step.
TEST_F(WaylandTest, FollowsTheActivatedToplevelBetweenTwoClients) {
  Client browser(display(), "firefox-esr");
  ASSERT_TRUE(browser.mapped());
  testing::FrontApplicationChanges changes;
  std::string whyNot;
  const auto front = WaylandFrontApplication::connect(
      display(), [&](const RunningApplication& application) { changes.add(application); }, whyNot);
  ASSERT_TRUE(front) << whyNot;
  // The identifier expected need not be the app_id: the client says "firefox-esr" and
  // org.mozilla.firefox is expected, while the editor's app_id is its identifier already.
  const RunningApplication firefox{"org.mozilla.firefox", "firefox-esr"};
  const RunningApplication gedit{"org.gnome.gedit", "Text Editor"};
  EXPECT_EQ(front->front(), firefox);  // read at start, no change reported for it

  Client editor(display(), "org.gnome.gedit");  // a new window takes the focus
  ASSERT_TRUE(editor.mapped());
  EXPECT_EQ(changes.waitFor(1), (std::vector<RunningApplication>{gedit}));
  // Nothing is awaited after these two lines, since no report should come. A wrong one would
  // appear in the next comparison as a second gedit before firefox.
  ASSERT_TRUE(editor.send("window"));  // another window of the same application: no change
  ASSERT_TRUE(editor.send("title Another title"));
  ASSERT_TRUE(compositor_.focus("firefox-esr"));
  EXPECT_EQ(changes.waitFor(2), (std::vector<RunningApplication>{gedit, firefox}));
  ASSERT_TRUE(compositor_.focus("org.gnome.gedit"));
  EXPECT_EQ(changes.waitFor(3), (std::vector<RunningApplication>{gedit, firefox, gedit}));
  editor.close();  // its windows go, and the focus returns to the browser
  EXPECT_EQ(changes.waitFor(4), (std::vector<RunningApplication>{gedit, firefox, gedit, firefox}));
  EXPECT_EQ(front->front(), firefox);
}

// Covers the choice of source from the environment first, then the path of an activation from the
// compositor through the workspace to an observer.
TEST_F(WaylandTest, TheWorkspaceChoosesTheCompositorAndPostsActivationsOnTheMainQueue) {
  Client editor(display(), "org.gnome.gedit");
  ASSERT_TRUE(editor.mapped());
  // An XWayland session has both displays; the compositor sees every window, XWayland only its own.
  environment_.set("WAYLAND_DISPLAY", display());
  environment_.set("DISPLAY", ":0");
  environment_.set("XDG_SESSION_TYPE", "wayland");
  environment_.set("XDG_CURRENT_DESKTOP", "sway");
  const auto source = FrontApplicationSource::fromEnvironment();
  ASSERT_EQ(source.kind, FrontApplicationSource::Kind::wayland);
  // Without a session type the Wayland display wins although DISPLAY is set too; an explicit "x11"
  // wins over both. The calls use fresh sources, and the one kept for the workspace was read
  // before these changes.
  environment_.set("XDG_SESSION_TYPE", std::nullopt);
  EXPECT_EQ(FrontApplicationSource::fromEnvironment().kind, FrontApplicationSource::Kind::wayland);
  environment_.set("XDG_SESSION_TYPE", "x11");
  EXPECT_EQ(FrontApplicationSource::fromEnvironment().kind, FrontApplicationSource::Kind::x11);
  environment_.set("XDG_SESSION_TYPE", "wayland");

  testing::FrontApplicationChanges changes;  // outlives the queue that adds to it
  ThreadQueue mainQueue("main");
  // Turns any line the workspace logs into a test failure: with a working compositor there should
  // be nothing to report.
  class NoLog : public platform::SystemLog {
    void write(platform::SystemLogLevel, std::string_view text) override { ADD_FAILURE() << text; }
  } log;
  // Declared after the queue and the log it is given, so it is destroyed before them.
  LinuxWorkspace workspace(BundleLayout{dir_ / "Tavrin.app"}, mainQueue, log, source, nullptr);
  EXPECT_EQ(workspace.frontmostApplication(),
            (RunningApplication{"org.gnome.gedit", "Text Editor"}));
  workspace.addObserver(platform::WorkspaceNotificationName::didActivateApplication,
                        [&](const platform::WorkspaceNotification& note) {
                          const auto found = note.userInfo.find(platform::kWorkspaceApplicationKey);
                          // On a missing key the assertion returns from the lambda, so the end
                          // iterator is not dereferenced below.
                          ASSERT_NE(found, note.userInfo.end());
                          changes.add(std::get<RunningApplication>(found->second));
                        });
  Client settings(display(), "org.gnome.Settings");
  ASSERT_TRUE(settings.mapped());
  // The editor was in front before the workspace existed, so the first change expected is the
  // settings window and not the editor. Its app_id org.gnome.Settings is expected under the
  // identifier com.apple.systemsettings.
  const auto seen = changes.waitFor(1);
  EXPECT_EQ(seen.front().bundleIdentifier, "com.apple.systemsettings");
  EXPECT_EQ(workspace.frontmostApplication(), seen.front());
}

// Two ways to be refused: no socket at that path, and a compositor that answers but does not offer
// the protocol. Both give an empty result with a reason, and the second reason is then expected in
// the workspace's log.
TEST(WaylandFrontApplication, ACompositorWithoutTheProtocolLeavesTheFrontUnknown) {
  testing::TempDirectory dir;
  std::string whyNot;
  EXPECT_FALSE(WaylandFrontApplication::connect(dir / "wayland-9", nullptr, whyNot));
  EXPECT_EQ(whyNot, "no Wayland compositor could be reached");

  const std::string socket = dir / "wayland-bare";
  BareCompositor compositor(socket);
  ASSERT_TRUE(compositor.running());
  EXPECT_FALSE(WaylandFrontApplication::connect(socket, nullptr, whyNot));
  EXPECT_NE(whyNot.find("zwlr_foreign_toplevel_manager_v1"), std::string::npos) << whyNot;

  class RecordingLog : public platform::SystemLog {
   public:
    void write(platform::SystemLogLevel, std::string_view text) override {
      lines.emplace_back(text);
    }
    std::vector<std::string> lines;
  } log;
  testing::ScopedEnvironment environment;
  // The same bare socket goes in through the environment, so the workspace meets the refusal that
  // connect met directly and whyNot still holds the text to compare with.
  environment.set("WAYLAND_DISPLAY", socket);
  environment.set("XDG_SESSION_TYPE", "wayland");
  const auto source = FrontApplicationSource::fromEnvironment();
  ASSERT_EQ(source.kind, FrontApplicationSource::Kind::wayland);
  ThreadQueue mainQueue("main");
  LinuxWorkspace workspace(BundleLayout{dir / "Tavrin.app"}, mainQueue, log, source, nullptr);
  EXPECT_EQ(workspace.frontmostApplication(), std::nullopt);
  // Comparing the full list also checks that the unknown front is logged once, with nothing beside
  // it.
  EXPECT_EQ(log.lines, std::vector<std::string>{LinuxWorkspace::unknownFrontText(whyNot)});
}

// A state array's bytes.
std::string bytesOf(const std::vector<std::uint32_t>& states) {
  return std::string(reinterpret_cast<const char*>(states.data()), states.size() * 4);
}

// A compositor in this process that offers foreign toplevel management and sends what the test
// says, including what a careless compositor might: several windows activated at once, a state
// array of odd length, an app_id changing, the manager finished. libwayland-server is not
// thread-safe, so everything happens on the compositor's own thread, handed over through an
// eventfd.
class ScriptedCompositor {
 public:
  // The global and the wake-up source are set up before the thread starts, while no other thread
  // can touch the display. A failure returns before that, so running() is false exactly when no
  // thread was started.
  explicit ScriptedCompositor(const std::string& socket)
      : display_(::wl_display_create()), wakeFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (::wl_display_add_socket(display_, socket.c_str()) != 0 || wakeFd_ < 0) return;
    ::wl_global_create(display_, &zwlr_foreign_toplevel_manager_v1_interface, 1, this, bind);
    wake_ = ::wl_event_loop_add_fd(::wl_display_get_event_loop(display_), wakeFd_,
                                   WL_EVENT_READABLE, runScripts, this);
    thread_ = std::thread([this] { ::wl_display_run(display_); });
  }
  ~ScriptedCompositor() {
    // The loop's thread must have ended before anything is taken apart here, as the calls below
    // use the same display. The event source goes before the display that owns its loop, and
    // before its descriptor is closed.
    if (thread_.joinable()) {
      ::wl_display_terminate(display_);
      thread_.join();
    }
    if (wake_ != nullptr) ::wl_event_source_remove(wake_);
    ::wl_display_destroy_clients(display_);
    ::wl_display_destroy(display_);
    if (wakeFd_ >= 0) ::close(wakeFd_);
  }
  bool running() const { return thread_.joinable(); }

  // A new toplevel with its app_id and states; its number for the calls below.
  std::size_t open(const std::string& appId, const std::vector<std::uint32_t>& states) {
    // Written on the compositor's thread and read here. That needs no lock because run returns
    // only after the script has signalled that it is done.
    std::size_t number = 0;
    run([&] {
      // Id 0 lets the server pick the new object's id. The toplevel event has to come first, since
      // it introduces the handle to the client; the details follow, and done marks them as one
      // complete change. A client must have bound the manager before this, as it is what names the
      // client.
      wl_resource* handle = ::wl_resource_create(::wl_resource_get_client(manager_),
                                                 &zwlr_foreign_toplevel_handle_v1_interface, 1, 0);
      ::wl_resource_set_implementation(handle, &kHandle, nullptr, nullptr);
      ::zwlr_foreign_toplevel_manager_v1_send_toplevel(manager_, handle);
      ::zwlr_foreign_toplevel_handle_v1_send_title(handle, appId.c_str());
      ::zwlr_foreign_toplevel_handle_v1_send_app_id(handle, appId.c_str());
      sendState(handle, bytesOf(states));
      ::zwlr_foreign_toplevel_handle_v1_send_done(handle);
      // The number is the index in handles_. Entries are not removed on close, so numbers handed
      // out earlier stay valid.
      number = handles_.size();
      handles_.push_back(handle);
    });
    return number;
  }
  void setState(std::size_t number, const std::vector<std::uint32_t>& states) {
    setStateBytes(number, bytesOf(states));
  }
  void setStateBytes(std::size_t number, const std::string& bytes) {
    run([&] {
      sendState(handles_[number], bytes);
      ::zwlr_foreign_toplevel_handle_v1_send_done(handles_[number]);
    });
  }
  void setAppId(std::size_t number, const std::string& appId) {
    run([&] {
      ::zwlr_foreign_toplevel_handle_v1_send_app_id(handles_[number], appId.c_str());
      ::zwlr_foreign_toplevel_handle_v1_send_done(handles_[number]);
    });
  }
  void close(std::size_t number) {
    run([&] { ::zwlr_foreign_toplevel_handle_v1_send_closed(handles_[number]); });
  }
  // The manager goes; the handles stay.
  void finish() {
    // No toplevel can be opened after this, because open needs manager_. The handles are separate
    // resources, so the calls that take a number still work.
    run([&] {
      ::zwlr_foreign_toplevel_manager_v1_send_finished(manager_);
      ::wl_resource_destroy(manager_);
      manager_ = nullptr;
    });
  }

  static constexpr std::uint32_t kActivated = ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED;
  static constexpr std::uint32_t kMaximized = ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_MAXIMIZED;

 private:
  // An empty string still sends the event, with an array of length zero: the window has no states
  // at all. The bytes go out unchecked, so lengths that are no multiple of four can be sent on
  // purpose.
  static void sendState(wl_resource* handle, const std::string& bytes) {
    wl_array array;
    ::wl_array_init(&array);
    if (!bytes.empty())
      std::memcpy(::wl_array_add(&array, bytes.size()), bytes.data(), bytes.size());
    ::zwlr_foreign_toplevel_handle_v1_send_state(handle, &array);
    ::wl_array_release(&array);
  }
  // Called by libwayland on the compositor's thread when a client binds the global. One manager is
  // remembered, so a second client's binding would replace the first; the tests connect one
  // client.
  static void bind(wl_client* client, void* data, std::uint32_t version, std::uint32_t id) {
    auto* self = static_cast<ScriptedCompositor*>(data);
    self->manager_ =
        ::wl_resource_create(client, &zwlr_foreign_toplevel_manager_v1_interface, version, id);
    ::wl_resource_set_implementation(self->manager_, nullptr, self, nullptr);
  }
  // libwayland calls the handler in a request's slot without an alternative, so requests that are
  // to have no effect still need a function. Their signatures follow each request's arguments.
  static void ignore(wl_client*, wl_resource*) {}
  static void ignoreSeat(wl_client*, wl_resource*, wl_resource*) {}
  static void ignoreRectangle(wl_client*, wl_resource*, wl_resource*, std::int32_t, std::int32_t,
                              std::int32_t, std::int32_t) {}
  static void destroy(wl_client*, wl_resource* resource) { ::wl_resource_destroy(resource); }
  // The slots stand in the protocol's order of requests, which is how libwayland finds them: the
  // fifth takes a seat, the seventh a surface with a rectangle, the eighth destroys the handle.
  static constexpr struct zwlr_foreign_toplevel_handle_v1_interface kHandle = {
      ignore, ignore, ignore, ignore, ignoreSeat, ignore, ignoreRectangle, destroy};

  // Runs the script on the compositor's thread and waits until it has.
  void run(const std::function<void()>& script) {
    // Lives on this stack frame and is captured by reference, which holds because the function
    // waits for it at the end. Calling this from within a script would wait for ever, since the
    // thread that has to run the new script would be the one waiting.
    std::promise<void> done;
    {
      std::lock_guard lock(mutex_);
      scripts_.push_back([&] {
        script();
        done.set_value();
      });
    }
    // An eventfd takes exactly eight bytes and adds them to its counter, which makes it readable
    // and wakes the loop.
    const std::uint64_t one = 1;
    if (::write(wakeFd_, &one, sizeof one) != sizeof one) return;
    done.get_future().wait();
  }
  static int runScripts(int fd, std::uint32_t, void* data) {
    auto* self = static_cast<ScriptedCompositor*>(data);
    std::uint64_t count = 0;
    // Reading sets the counter back to zero; otherwise the descriptor would stay readable and the
    // loop would spin. Several wake-ups may merge into one read, which is harmless because the
    // whole queue is taken below.
    if (::read(fd, &count, sizeof count) < 0) return 0;
    std::deque<std::function<void()>> scripts;
    {
      std::lock_guard lock(self->mutex_);
      // Swapping empties the queue under the lock and lets the scripts run without it, so the lock
      // is held briefly however long they take.
      scripts.swap(self->scripts_);
    }
    // Each script releases its caller before the flush below, so a returned call means that the
    // events are queued, not that the client has read them. The tests therefore wait for the
    // reported changes.
    for (const auto& script : scripts) script();
    ::wl_display_flush_clients(self->display_);
    return 0;
  }

  wl_display* display_;
  int wakeFd_;
  wl_event_source* wake_ = nullptr;
  // Null until a client binds and again after finish. It needs no lock, being used on the
  // compositor's thread while that runs.
  wl_resource* manager_ = nullptr;
  std::vector<wl_resource*> handles_;  // compositor thread only
  std::mutex mutex_;                   // guards scripts_
  std::deque<std::function<void()>> scripts_;
  std::thread thread_;
};

// Goes through one long sequence on two windows, where each step starts from the state the last
// one left. The list of changes is cumulative, so steps cannot be reordered without changing the
// later expectations.
TEST(WaylandFrontApplication, StaysCalmWithWhatACarelessCompositorSends) {
  testing::TempDirectory dir;
  testing::ScopedEnvironment environment;
  // With the data directories pointing at a path without desktop entries, an app_id is expected to
  // serve as both identifier and name: "foot" gives {"foot", "foot"}.
  environment.set("XDG_DATA_HOME", dir / "none");
  environment.set("XDG_DATA_DIRS", dir / "none");
  const std::string socket = dir / "wayland-scripted";
  ScriptedCompositor compositor(socket);
  ASSERT_TRUE(compositor.running());
  testing::FrontApplicationChanges changes;
  std::string whyNot;
  const auto front = WaylandFrontApplication::connect(
      socket, [&](const RunningApplication& application) { changes.add(application); }, whyNot);
  ASSERT_TRUE(front) << whyNot;
  EXPECT_EQ(front->front(), std::nullopt);
  const RunningApplication editor{"org.gnome.gedit", "org.gnome.gedit"};
  const RunningApplication terminal{"foot", "foot"};
  const RunningApplication nameless{};
  constexpr auto activated = ScriptedCompositor::kActivated;
  constexpr auto maximized = ScriptedCompositor::kMaximized;

  const auto first = compositor.open("org.gnome.gedit", {maximized, activated});
  EXPECT_EQ(changes.waitFor(1), (std::vector{editor}));
  // The new window says it is activated before the old one says it is not: the newer one is in
  // front, and the old one letting go changes nothing.
  const auto second = compositor.open("foot", {activated});
  compositor.setState(first, {maximized});
  EXPECT_EQ(changes.waitFor(2), (std::vector{editor, terminal}));
  // A state array cut short: the whole values in it count, the rest is ignored.
  compositor.setStateBytes(second, std::string("\x00\x00\x00", 3));
  compositor.setStateBytes(first, bytesOf({activated}) + std::string("\x02", 1));
  EXPECT_EQ(changes.waitFor(3), (std::vector{editor, terminal, editor}));
  // An activated window changing its app_id is another application coming to the front.
  compositor.setAppId(first, "foot");
  EXPECT_EQ(changes.waitFor(4), (std::vector{editor, terminal, editor, terminal}));
  // After the manager is finished, the windows it announced still report.
  compositor.finish();
  // Both windows are named "foot" by now, so bringing the second to the front changes the window
  // but not the application, and no report is expected. The fifth change comes from its app_id
  // becoming empty.
  compositor.setState(second, {activated});
  compositor.setState(first, {});
  compositor.setAppId(second, "");  // never named: an application without an identifier
  EXPECT_EQ(changes.waitFor(5), (std::vector{editor, terminal, editor, terminal, nameless}));
  // The front window closing leaves nothing in front, and reports nothing.
  compositor.close(second);
  // The first window still has the app_id "foot" it was given earlier, so activating it adds
  // terminal as the sixth entry. An entry for the closing itself would stand before it and break
  // the comparison.
  compositor.setState(first, {activated});
  EXPECT_EQ(changes.waitFor(6),
            (std::vector{editor, terminal, editor, terminal, nameless, terminal}));
  EXPECT_EQ(front->front(), terminal);
}

// When the connection is lost the last known application stays the answer, and neither the loss
// nor the adapter's own end adds a report.
TEST(WaylandFrontApplication, TheCompositorGoingAwayLeavesTheLastFrontAndAQuietEnd) {
  testing::TempDirectory dir;
  testing::ScopedEnvironment environment;
  environment.set("XDG_DATA_HOME", dir / "none");
  environment.set("XDG_DATA_DIRS", dir / "none");
  const std::string socket = dir / "wayland-scripted";
  auto compositor = std::make_unique<ScriptedCompositor>(socket);
  ASSERT_TRUE(compositor->running());
  testing::FrontApplicationChanges changes;
  std::string whyNot;
  // Not const, unlike in the other tests, because the adapter is destroyed below before the last
  // check.
  auto front = WaylandFrontApplication::connect(
      socket, [&](const RunningApplication& application) { changes.add(application); }, whyNot);
  ASSERT_TRUE(front) << whyNot;
  compositor->open("foot", {ScriptedCompositor::kActivated});
  const RunningApplication terminal{"foot", "foot"};
  EXPECT_EQ(changes.waitFor(1), (std::vector{terminal}));
  compositor.reset();
  EXPECT_EQ(front->front(), terminal);
  front.reset();
  // Checked once more after the adapter has gone, so a report made while it was shutting down
  // would show as a second entry.
  EXPECT_EQ(changes.waitFor(1), (std::vector{terminal}));
}

}  // namespace
}  // namespace tavrin::linux_os
