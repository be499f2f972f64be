#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include "Platform/linux/desktop/DBusDistributedNotificationCenter.h"
#include "Platform/linux/desktop/LogindMonitor.h"
#include "Platform/linux/system/PosixProcesses.h"
#include "Platform/linux/system/ThreadDispatch.h"

extern char** environ;

namespace tavrin::linux_os {
namespace {

using namespace std::chrono_literals;

// A bound on waits that should end at once; reaching it fails the test, nothing sleeps on it.
constexpr auto kPatience = 20s;

// Counts what arrives and lets the test wait for a count.
template <typename T>
class Arrivals {
 public:
  void add(T item) {
    std::lock_guard lock(mutex_);
    items_.push_back(std::move(item));
    changed_.notify_all();
  }
  // The items once there are at least `count`; fails the test after kPatience.
  std::vector<T> waitFor(std::size_t count) {
    std::unique_lock lock(mutex_);
    EXPECT_TRUE(changed_.wait_for(lock, kPatience, [&] { return items_.size() >= count; }))
        << "waited for " << count << ", have " << items_.size();
    return items_;
  }
  std::vector<T> now() {
    std::lock_guard lock(mutex_);
    return items_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<T> items_;
};

using Notification = std::pair<std::string, std::optional<std::string>>;

// The poster in a process of its own (as another user with `asUser`), which stays connected until
// the test has seen what it needed: the receiver asks the bus about a sender while it is there.
class PosterProcess {
 public:
  explicit PosterProcess(const std::vector<std::string>& notifications,
                         std::optional<uid_t> asUser = std::nullopt) {
    std::vector<std::string> words;
    if (asUser) {
      words = {"setpriv", "--reuid=" + std::to_string(*asUser),
               "--regid=" + std::to_string(*asUser), "--clear-groups", "--"};
    }
    words.push_back(TAVRIN_POSTER_PATH);
    words.insert(words.end(), notifications.begin(), notifications.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
    if (::posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(fds[0]);
    release_ = fds[1];
  }
  // Lets it go and waits for it; its exit status.
  std::optional<int> finish() {
    if (release_ >= 0) ::close(release_);
    release_ = -1;
    if (pid_ <= 0) return std::nullopt;
    const auto status = waitForChild(pid_);
    pid_ = -1;
    return status;
  }
  ~PosterProcess() { finish(); }
  bool started() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
};

class SessionBusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr)
      GTEST_SKIP() << "needs a private session bus: run under dbus-run-session";
  }
  ThreadQueue delivery_{"delivery"};
};

TEST_F(SessionBusTest, NotificationsCrossToAnotherProcessByNameAndObject) {
  DBusDistributedNotificationCenter center(BusLoop::openSession(), delivery_, ::getuid());
  ASSERT_TRUE(center.connected());
  Arrivals<Notification> withObject, anyObject, otherName;
  center.subscribe("com.brackwell.Tavrin.pong", "com.brackwell.Tavrin",
                   [&](const std::string& n, const std::optional<std::string>& o) {
                     withObject.add({n, o});
                   });
  center.subscribe("com.brackwell.Tavrin.pong", std::nullopt,
                   [&](const std::string& n, const std::optional<std::string>& o) {
                     anyObject.add({n, o});
                   });
  const auto dropped =
      center.subscribe("com.brackwell.Tavrin.terminateLauncher", std::nullopt,
                       [&](const std::string& n, const std::optional<std::string>& o) {
                         otherName.add({n, o});
                       });
  center.unsubscribe(dropped);

  PosterProcess poster({"com.brackwell.Tavrin.pong=com.example.Other", "com.brackwell.Tavrin.pong",
                        "com.brackwell.Tavrin.terminateLauncher=com.brackwell.Tavrin",
                        "com.brackwell.Tavrin.pong=com.brackwell.Tavrin"});
  ASSERT_TRUE(poster.started());
  // One sender's signals arrive in order, so when the last has arrived the others have been judged.
  EXPECT_EQ(anyObject.waitFor(3),
            (std::vector<Notification>{{"com.brackwell.Tavrin.pong", "com.example.Other"},
                                       {"com.brackwell.Tavrin.pong", std::nullopt},
                                       {"com.brackwell.Tavrin.pong", "com.brackwell.Tavrin"}}));
  EXPECT_EQ(withObject.waitFor(1),
            (std::vector<Notification>{{"com.brackwell.Tavrin.pong", "com.brackwell.Tavrin"}}));
  EXPECT_TRUE(otherName.now().empty());
  EXPECT_EQ(poster.finish(), 0);
}

TEST_F(SessionBusTest, ASenderOfAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "running a sender as another user needs root";
  constexpr uid_t kNobody = 65534;
  Arrivals<std::pair<std::string, std::int64_t>> refused;
  Arrivals<Notification> delivered;
  DBusDistributedNotificationCenter center(BusLoop::openSession(), delivery_, ::getuid(),
                                           [&](const std::string& name, std::int64_t user) {
                                             refused.add({name, user});
                                           });
  center.subscribe("com.brackwell.Tavrin.terminateLauncher", "com.brackwell.Tavrin",
                   [&](const std::string& n, const std::optional<std::string>& o) {
                     delivered.add({n, o});
                   });

  PosterProcess stranger({"com.brackwell.Tavrin.terminateLauncher=com.brackwell.Tavrin"}, kNobody);
  ASSERT_TRUE(stranger.started());
  EXPECT_EQ(refused.waitFor(1), (std::vector<std::pair<std::string, std::int64_t>>{
                                    {"com.brackwell.Tavrin.terminateLauncher", kNobody}}));
  EXPECT_EQ(stranger.finish(), 0);
  // The same notification from this user goes through; the refused one never reached the handler.
  PosterProcess own({"com.brackwell.Tavrin.terminateLauncher=com.brackwell.Tavrin"});
  EXPECT_EQ(delivered.waitFor(1).size(), 1u);
  EXPECT_EQ(own.finish(), 0);
  EXPECT_EQ(delivered.now().size(), 1u);
  EXPECT_EQ(refused.now().size(), 1u);
}

// The check asks the bus about the sending connection, not about this process: with a receiver
// that accepts only another user, a second connection of this user is refused.
TEST_F(SessionBusTest, TheSendersUserIsAskedOfTheBusForEachConnection) {
  Arrivals<std::pair<std::string, std::int64_t>> refused;
  Arrivals<Notification> delivered;
  DBusDistributedNotificationCenter strict(BusLoop::openSession(), delivery_, ::getuid() + 1,
                                           [&](const std::string& name, std::int64_t user) {
                                             refused.add({name, user});
                                           });
  strict.subscribe("n", std::nullopt,
                   [&](const std::string& n, const std::optional<std::string>& o) {
                     delivered.add({n, o});
                   });
  DBusDistributedNotificationCenter sender(BusLoop::openSession(), delivery_, ::getuid());
  sender.post("n", "first");
  sender.post("n", "second");
  EXPECT_EQ(refused.waitFor(2), (std::vector<std::pair<std::string, std::int64_t>>{
                                    {"n", ::getuid()}, {"n", ::getuid()}}));
  EXPECT_TRUE(delivered.now().empty());
}

TEST_F(SessionBusTest, WithoutABusNothingIsSentOrReceived) {
  DBusDistributedNotificationCenter center(nullptr, delivery_, ::getuid());
  EXPECT_FALSE(center.connected());
  center.subscribe("n", std::nullopt, [](const std::string&, const std::optional<std::string>&) {});
  center.post("n", std::nullopt);
}

// A stand-in for the login manager on the private bus: the manager's GetSessionByPID and
// PrepareForSleep, and one session with its Active property.
class FakeLogind {
 public:
  static constexpr const char* kSessionPath = "/org/freedesktop/login1/session/_31";

  FakeLogind() : loop_(BusLoop::openSession()) {
    loop_.perform([this](sd_bus* bus) {
      ::sd_bus_add_object(bus, &managerSlot_, "/org/freedesktop/login1", &FakeLogind::manager,
                          this);
      ::sd_bus_add_object(bus, &sessionSlot_, kSessionPath, &FakeLogind::session, this);
      named_ = ::sd_bus_request_name(bus, "org.freedesktop.login1", 0) >= 0;
    });
  }
  ~FakeLogind() {
    loop_.perform([this](sd_bus*) {
      ::sd_bus_slot_unref(managerSlot_);
      ::sd_bus_slot_unref(sessionSlot_);
    });
  }
  bool named() const { return named_; }

  void prepareForSleep(bool sleeping) {
    loop_.perform([&](sd_bus* bus) {
      ::sd_bus_emit_signal(bus, "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                           "PrepareForSleep", "b", static_cast<int>(sleeping));
      ::sd_bus_flush(bus);
    });
  }
  // Changes Active and announces it with its value, or only by name (invalidated).
  void setActive(bool active, bool withValue = true) {
    loop_.perform([&](sd_bus* bus) {
      active_ = active;
      if (withValue) {
        ::sd_bus_emit_signal(bus, kSessionPath, "org.freedesktop.DBus.Properties",
                             "PropertiesChanged", "sa{sv}as", "org.freedesktop.login1.Session", 2,
                             "Active", "b", static_cast<int>(active), "Name", "s", "user", 0);
      } else {
        ::sd_bus_emit_signal(bus, kSessionPath, "org.freedesktop.DBus.Properties",
                             "PropertiesChanged", "sa{sv}as", "org.freedesktop.login1.Session", 0,
                             1, "Active");
      }
      ::sd_bus_flush(bus);
    });
  }

 private:
  static int manager(sd_bus_message* message, void*, sd_bus_error*) {
    if (!::sd_bus_message_is_method_call(message, "org.freedesktop.login1.Manager",
                                         "GetSessionByPID"))
      return 0;
    return ::sd_bus_reply_method_return(message, "o", kSessionPath);
  }
  static int session(sd_bus_message* message, void* context, sd_bus_error*) {
    auto& self = *static_cast<FakeLogind*>(context);
    if (!::sd_bus_message_is_method_call(message, "org.freedesktop.DBus.Properties", "Get"))
      return 0;
    return ::sd_bus_reply_method_return(message, "v", "b", static_cast<int>(self.active_));
  }

  bool active_ = true;  // bus thread
  bool named_ = false;
  sd_bus_slot* managerSlot_ = nullptr;
  sd_bus_slot* sessionSlot_ = nullptr;
  BusLoop loop_;
};

TEST_F(SessionBusTest, LoginManagerWakeAndSessionActive) {
  FakeLogind logind;
  ASSERT_TRUE(logind.named());
  Arrivals<int> wakes, actives;
  LogindMonitor monitor(BusLoop::openSession(), {[&] { wakes.add(1); }, [&] { actives.add(1); }},
                        ::getpid());
  EXPECT_EQ(monitor.sessionPath(), FakeLogind::kSessionPath);

  logind.prepareForSleep(true);   // going to sleep: nothing yet
  logind.prepareForSleep(false);  // resumed
  EXPECT_EQ(wakes.waitFor(1).size(), 1u);

  logind.setActive(true);   // already active at start: no change
  logind.setActive(false);  // another session in front
  logind.setActive(true);   // back
  logind.setActive(false);
  logind.setActive(true, false);  // announced without its value: read back
  logind.prepareForSleep(false);  // a marker behind all of the above
  EXPECT_EQ(wakes.waitFor(2).size(), 2u);
  EXPECT_EQ(actives.now().size(), 2u);
}

}  // namespace
}  // namespace tavrin::linux_os
