#include "tests/support/StandInLogind.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

namespace tavrin::test {
namespace {

constexpr const char* kName = "org.freedesktop.login1";

// What a peer of the login manager sees: a connection of its own, used from the test thread.
class LogindPeer {
 public:
  explicit LogindPeer(const std::string& address) {
    ::sd_bus_new(&bus_);
    ::sd_bus_set_address(bus_, address.c_str());
    ::sd_bus_set_bus_client(bus_, 1);
    // sd-bus refuses an address or the bus-client flag on a started connection, so both are set
    // first. The flag makes it register with the daemon, which routes the calls.
    started_ = ::sd_bus_start(bus_) >= 0;
  }
  // The match slot holds a reference to the connection, so it goes first; otherwise the connection
  // would outlive its own unref. Both calls accept null, which covers a peer that did not call
  // watch.
  ~LogindPeer() {
    ::sd_bus_slot_unref(match_);
    ::sd_bus_flush_close_unref(bus_);
  }
  bool started() const { return started_; }

  // The session path, or the error's name.
  std::string sessionByPid(pid_t pid) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    std::string result;
    if (::sd_bus_call_method(bus_, kName, "/org/freedesktop/login1",
                             "org.freedesktop.login1.Manager", "GetSessionByPID", &error, &reply,
                             "u", static_cast<std::uint32_t>(pid)) < 0) {
      // An error reply fills in the error's name, which the tests compare; "no reply" stands for a
      // failure that left no name.
      result = error.name != nullptr ? error.name : "no reply";
    } else {
      const char* path = nullptr;
      // The path points into the reply, so it is copied before the reply is released below.
      if (::sd_bus_message_read(reply, "o", &path) >= 0) result = path;
    }
    ::sd_bus_message_unref(reply);
    ::sd_bus_error_free(&error);
    return result;
  }

  std::string stringProperty(const std::string& path, const char* name) {
    char* value = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    ::sd_bus_get_property_string(bus_, kName, path.c_str(), "org.freedesktop.login1.Session", name,
                                 &error, &value);
    ::sd_bus_error_free(&error);
    std::string result = value != nullptr ? value : "";
    ::free(value);
    return result;
  }
  bool active(const std::string& path) {
    // sd-bus writes a D-Bus boolean as an int, so a bool here would be overrun. Starting from -1
    // makes a failed read count as not active.
    int value = -1;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    ::sd_bus_get_property_trivial(bus_, kName, path.c_str(), "org.freedesktop.login1.Session",
                                  "Active", &error, 'b', &value);
    ::sd_bus_error_free(&error);
    return value == 1;
  }
  // "seat0 /org/freedesktop/login1/seat/seat0", "1000 /org/freedesktop/login1/user/_1000"
  std::string pairProperty(const std::string& path, const char* name, const char* signature) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    std::string result;
    if (::sd_bus_get_property(bus_, kName, path.c_str(), "org.freedesktop.login1.Session", name,
                              &error, &reply, signature) >= 0) {
      if (signature[1] == 's') {
        const char* first = nullptr;
        const char* second = nullptr;
        if (::sd_bus_message_read(reply, "(so)", &first, &second) >= 0)
          result = std::string(first) + " " + second;
      } else {
        std::uint32_t first = 0;
        const char* second = nullptr;
        if (::sd_bus_message_read(reply, "(uo)", &first, &second) >= 0)
          result = std::to_string(first) + " " + second;
      }
    }
    ::sd_bus_message_unref(reply);
    ::sd_bus_error_free(&error);
    return result;
  }

  // Listens for the session's PropertiesChanged (the match is in place at the bus on return);
  // each signal received is kept as "interface: Active=false State=online".
  void watch(const std::string& path) {
    ::sd_bus_match_signal(bus_, &match_, kName, path.c_str(), "org.freedesktop.DBus.Properties",
                          "PropertiesChanged", &LogindPeer::changed, this);
  }
  // Reads the bus until `count` signals came or two seconds passed.
  std::vector<std::string> waitForChanges(std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (changes_.size() < count && std::chrono::steady_clock::now() < deadline) {
      // One call handles at most one message, so the loop goes on without waiting while there is
      // work. The wait is limited to 100000 microseconds, so the deadline is looked at about ten
      // times a second.
      if (::sd_bus_process(bus_, nullptr) > 0) continue;
      ::sd_bus_wait(bus_, 100000);
    }
    return changes_;
  }

 private:
  // Runs inside sd_bus_process on the test thread, so changes_ needs no lock. It walks the
  // dictionary in the order sent: Active false and State online become " Active=false
  // State=online" after the interface name and colon.
  static int changed(sd_bus_message* message, void* context, sd_bus_error*) {
    auto& self = *static_cast<LogindPeer*>(context);
    const char* interface = nullptr;
    if (::sd_bus_message_read(message, "s", &interface) < 0) return 0;
    std::string text = std::string(interface) + ":";
    ::sd_bus_message_enter_container(message, 'a', "{sv}");
    while (::sd_bus_message_enter_container(message, 'e', "sv") > 0) {
      const char* name = nullptr;
      ::sd_bus_message_read(message, "s", &name);
      text += std::string(" ") + name + "=";
      if (std::string(name) == "Active") {
        int value = 0;
        ::sd_bus_message_read(message, "v", "b", &value);
        text += value ? "true" : "false";
      } else {
        const char* value = nullptr;
        ::sd_bus_message_read(message, "v", "s", &value);
        text += value;
      }
      ::sd_bus_message_exit_container(message);
    }
    self.changes_.push_back(text);
    return 0;
  }

  sd_bus* bus_ = nullptr;
  sd_bus_slot* match_ = nullptr;
  bool started_ = false;
  std::vector<std::string> changes_;
};

class StandInLogindTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address == nullptr) GTEST_SKIP() << "needs a private bus: run under dbus-run-session";
    address_ = address;
  }
  std::string address_;
};

TEST_F(StandInLogindTest, APidBelongsToTheSessionOfItsUid) {
  StandInLogind logind(address_);
  ASSERT_TRUE(logind.named());
  LogindPeer peer(address_);
  ASSERT_TRUE(peer.started());

  // No session of this uid yet, and a pid that does not exist: logind's own error for both.
  EXPECT_EQ(peer.sessionByPid(::getpid()), "org.freedesktop.login1.NoSessionForPID");
  logind.addSession("1", ::getuid(), "seat0", true);
  // The neighbouring uid's session shows that the lookup goes by uid and does not just return some
  // session.
  logind.addSession("other", ::getuid() + 1, "seat0", false);
  logind.addSession("2", ::getuid(), "seat1", false);  // a second session: pids stay with the first
  // The escaping does not let a path label begin with a digit, so "1" becomes "_31", 0x31 being
  // its character code.
  EXPECT_EQ(peer.sessionByPid(::getpid()), "/org/freedesktop/login1/session/_31");
  EXPECT_EQ(peer.sessionByPid(0), "/org/freedesktop/login1/session/_31");  // the caller itself
  // 0x7ffffff0 is far above the highest pid Linux hands out, so no process can have it.
  EXPECT_EQ(peer.sessionByPid(0x7ffffff0), "org.freedesktop.login1.NoSessionForPID");
}

TEST_F(StandInLogindTest, SessionPropertiesAndTheirChanges) {
  StandInLogind logind(address_);
  ASSERT_TRUE(logind.named());
  logind.addSession("c7", 1000, "seat0", true);
  LogindPeer peer(address_);
  ASSERT_TRUE(peer.started());
  const std::string path = StandInLogind::sessionPath("c7");
  EXPECT_EQ(path, "/org/freedesktop/login1/session/c7");
  EXPECT_EQ(peer.stringProperty(path, "Id"), "c7");
  EXPECT_TRUE(peer.active(path));
  EXPECT_EQ(peer.stringProperty(path, "State"), "active");
  EXPECT_EQ(peer.pairProperty(path, "Seat", "(so)"), "seat0 /org/freedesktop/login1/seat/seat0");
  EXPECT_EQ(peer.pairProperty(path, "User", "(uo)"), "1000 /org/freedesktop/login1/user/_1000");

  peer.watch(path);
  // The match is in place before the first change, or that signal would be lost. setActive flushes
  // before it returns, so the two signals reach the bus in this order.
  logind.setActive("c7", false);
  logind.setActive("nonesuch", true);  // unknown: nothing sent
  logind.setActive("c7", true);
  EXPECT_EQ(peer.waitForChanges(2),
            (std::vector<std::string>{"org.freedesktop.login1.Session: Active=false State=online",
                                      "org.freedesktop.login1.Session: Active=true State=active"}));
  EXPECT_TRUE(peer.active(path));
}

}  // namespace
}  // namespace tavrin::test
