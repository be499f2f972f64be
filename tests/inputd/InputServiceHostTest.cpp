// tavrin-inputd as systemd starts it (its listening socket as LISTEN_FDS, the system bus where
// DBUS_SYSTEM_BUS_ADDRESS says), asked by the program's own client, with the stand-in login
// manager on the test's bus. This host has no input devices: what needs real ones runs under
// qemu (tests/kerneltap); here the gate in front of them is judged.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "Platform/linux/input/InputServiceClient.h"
#include "tests/linux/LinuxTestSupport.h"
#include "tests/support/StandInLogind.h"

namespace tavrin::inputd::testing {
namespace {

using linux_os::InputServiceClient;
namespace proto = linux_os::input_service;
using linux_os::testing::TempDirectory;

// The test's session bus, which the service is later given as its system bus. A null from getenv
// must not reach std::string.
std::string busAddress() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  return address != nullptr ? address : "";
}

// The service in a process of its own, its log in a file.
class ServiceProcess {
 public:
  // Binds and listens before the fork, so a client may connect as soon as the constructor returns:
  // its connection waits in the backlog until the service takes it.
  explicit ServiceProcess(const TempDirectory& dir, bool withSocket = true)
      : socketPath_(dir / "inputd.socket"), logPath_(dir / "inputd.log") {
    int listening = -1;
    if (withSocket) {
      // SOCK_SEQPACKET keeps message boundaries: one send is one request, one recv one reply.
      // Without SOCK_CLOEXEC the descriptor survives the exec even when it already is number 3,
      // where dup2 does nothing.
      listening = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath_.c_str());
      EXPECT_EQ(::bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
      EXPECT_EQ(::listen(listening, 8), 0);
    }
    const std::string bus = busAddress();
    pid_ = ::fork();
    if (pid_ == 0) {
      const int log = ::open(logPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(log, STDERR_FILENO);
      // Socket activation hands descriptors over from number 3 on, and LISTEN_PID must name the
      // process that uses them. Only the child can fill it in: its pid stays the same through the
      // exec.
      if (listening >= 0) {
        ::dup2(listening, 3);
        ::setenv("LISTEN_FDS", "1", 1);
        ::setenv("LISTEN_PID", std::to_string(::getpid()).c_str(), 1);
      }
      ::setenv("DBUS_SYSTEM_BUS_ADDRESS", bus.c_str(), 1);
      ::execl(TAVRIN_INPUTD, TAVRIN_INPUTD, static_cast<char*>(nullptr));
      ::_exit(127);
    }
    // The parent drops its copy, or the socket would go on listening after the service has ended
    // and a late client would wait in the backlog instead of failing to connect.
    if (listening >= 0) ::close(listening);
  }

  ~ServiceProcess() { stop(); }

  // SIGTERM; its exit status.
  int stop() {
    // Nothing to signal: the child was reaped already and its recorded status is given again, or
    // the fork failed. kill with 0 would reach the test's whole process group, with -1 every
    // process it may signal.
    if (pid_ <= 0) return status_;
    ::kill(pid_, SIGTERM);
    return wait();
  }
  // Sends no signal and has no time limit, so called directly it suits a service that ends by
  // itself.
  int wait() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    // Forgotten once reaped, so that the destructor's stop() does not signal a pid the kernel may
    // have given to another process.
    pid_ = 0;
    // Death by a signal becomes 128 plus its number, as in a shell: SIGKILL, 9, gives 137. An exec
    // that failed shows as 127.
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return status_;
  }

  // Reads the file anew on each call, so it shows what the service has written so far.
  std::string log() const { return linux_os::testing::readFile(logPath_).value_or(""); }
  // Until the log holds the text; false when it does not within ten seconds.
  bool logs(const std::string& text) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Polls, since the log is written by another process. Text that is already there returns true
    // at once, however old it is.
    while (log().find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  // ASSERT_NE cannot be used in a function that returns a value, so a failure is recorded here and
  // null comes back; the tests assert on it where they go on to use the client.
  std::unique_ptr<InputServiceClient> connect() {
    std::string error;
    auto client = InputServiceClient::connect(socketPath_, error);
    EXPECT_NE(client, nullptr) << error;
    return client;
  }
  const std::string& socketPath() const { return socketPath_; }

 private:
  std::string socketPath_;
  std::string logPath_;
  pid_t pid_ = 0;
  int status_ = -1;
};

// Leaves the bracket open because the log may go on inside it: pid 41 of user 1000 gives "pid 41
// (uid 1000", which a test continues with ", session 7 on seat0)".
std::string me() {
  return "pid " + std::to_string(::getpid()) + " (uid " + std::to_string(::getuid());
}

// What the availability handler was told, in order.
class Availability {
 public:
  InputServiceClient::AvailabilityHandler handler() {
    return [this](bool available) {
      std::lock_guard lock(mutex_);
      told_.push_back(available);
      changed_.notify_all();
    };
  }
  // Waits up to `limit` for the n-th news; none if it does not come.
  std::optional<bool> nth(std::size_t n, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    // n counts from zero, so nth(1) needs two entries. News told before the call counts too, as
    // nothing is removed from told_.
    if (!changed_.wait_for(lock, limit, [&] { return told_.size() > n; })) return std::nullopt;
    return told_[n];
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<bool> told_;
};

// The stand-in, once it owns its name: the bus hands the name on only when it has seen the last
// test's stand-in go.
std::unique_ptr<test::StandInLogind> standIn() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    auto logind = std::make_unique<test::StandInLogind>(busAddress());
    if (logind->named() || std::chrono::steady_clock::now() > deadline) return logind;
  }
}

class InputServiceHostTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test's body from running, which a failure while the members
  // are initialised could not do.
  void SetUp() override { ASSERT_TRUE(logind->named()) << "the stand-in owns no name on the bus"; }

  TempDirectory dir;
  std::unique_ptr<test::StandInLogind> logind = standIn();
};

TEST_F(InputServiceHostTest, APeerWithoutAnActiveSessionOnASeatIsRefusedEveryRequestAndLogged) {
  struct Case {
    const char* name;
    bool session;
    const char* seat;
    bool active;
    const char* reason;
  };
  const Case cases[] = {
      {"no session", false, "seat0", true, "no session"},
      {"inactive", true, "seat0", false, "its session is not active on seat0"},
      {"no seat (a remote login)", true, "", true, "its session has no seat"},
  };
  for (const Case& c : cases) {
    // A directory for each case: bind fails on a socket path that exists, and the log must hold
    // this case's lines alone.
    TempDirectory caseDir;
    logind.reset();
    logind = standIn();
    ASSERT_TRUE(logind->named());
    // The row without a session adds none, so its seat and active values are not used.
    if (c.session) logind->addSession("c2", ::getuid(), c.seat, c.active);
    ServiceProcess service(caseDir);
    auto client = service.connect();
    ASSERT_NE(client, nullptr) << c.name;
    for (const proto::Request& request :
         {proto::Request{proto::RequestKind::open, "/dev/input/event0"},
          proto::Request{proto::RequestKind::pointer, ""}}) {
      // Starts at -1, so the check below shows that a refusal brings no descriptor.
      int fd = -1;
      const proto::Reply reply = client->ask(request, fd);
      EXPECT_EQ(reply.kind, proto::ReplyKind::refused) << c.name;
      EXPECT_NE(reply.reason.find(c.reason), std::string::npos) << c.name << ": " << reply.reason;
      EXPECT_EQ(fd, -1);
    }
    // Read once, without waiting: this relies on the service writing a refusal to its log before
    // it sends the reply.
    const std::string log = service.log();
    // "<4>" is the warning level in the prefix systemd's journal reads from a service's standard
    // error; "<5>" in a later test is a notice.
    EXPECT_NE(log.find("<4>Refused open /dev/input/event0 to " + me()), std::string::npos)
        << c.name << ":\n"
        << log;
    EXPECT_NE(log.find("<4>Refused pointer to " + me()), std::string::npos) << log;
    EXPECT_EQ(log.find("Granted"), std::string::npos) << log;
  }
}

TEST_F(InputServiceHostTest, AnActiveSessionsRequestsPassTheGateAndMalformedOnesAreRefused) {
  logind->addSession("7", ::getuid(), "seat0", true);
  ServiceProcess service(dir);
  auto client = service.connect();
  ASSERT_NE(client, nullptr);
  int fd = -1;
  // No input devices here: the request passes the session's gate and meets the missing node.
  const proto::Reply open = client->ask({proto::RequestKind::open, "/dev/input/event999"}, fd);
  EXPECT_EQ(open.kind, proto::ReplyKind::refused);
  EXPECT_NE(open.reason.find("cannot open it: No such file"), std::string::npos) << open.reason;
  EXPECT_NE(service.log().find("Refused open /dev/input/event999 to " + me() +
                               ", session 7 on seat0): cannot open it"),
            std::string::npos)
      << service.log();
  // event3 is a well-formed node name, so this gets past the parser and is refused because this
  // client never opened it; close below meets the same rule.
  const proto::Reply clone = client->ask({proto::RequestKind::clone, "/dev/input/event3"}, fd);
  EXPECT_NE(clone.reason.find("not opened for this program"), std::string::npos) << clone.reason;
  const proto::Reply close = client->ask({proto::RequestKind::close, "/dev/input/event3"}, fd);
  EXPECT_NE(close.reason.find("no device of this program"), std::string::npos) << close.reason;

  // Raw packets, as any local process may send them; each is answered and the peer still served.
  const int raw = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", service.socketPath().c_str());
  ASSERT_EQ(::connect(raw, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  struct Case {
    std::string packet;
    const char* reason;
  };
  // The path with ".." begins like a valid node but leads out of /dev/input. The last row carries
  // a line break followed by text shaped like a log line, which the check after the loop looks
  // for.
  const Case cases[] = {
      {"hello", "not a request of this service"},
      {"tavrin-input 2 pointer", "protocol version 2"},
      {"tavrin-input 1 open /etc/shadow", "not an event node"},
      {"tavrin-input 1 open /dev/input/event1/../../uinput", "not an event node"},
      {std::string(600, 'x'), "longer than 256 bytes"},
      {"tavrin-input 1 open /dev/input/event5\nGranted open", "not a request"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(::send(raw, c.packet.data(), c.packet.size(), 0),
              static_cast<ssize_t>(c.packet.size()));
    char reply[512];
    const ssize_t length = ::recv(raw, reply, sizeof reply, 0);
    // Zero would mean that the service hung up. All rows share one connection, so each reply also
    // shows that the bad packet before it did not end it.
    ASSERT_GT(length, 0) << c.packet;
    // The packet has no terminating zero, so its length has to be passed along.
    const auto parsed = proto::parseReply(std::string_view(reply, length));
    ASSERT_TRUE(parsed.has_value()) << std::string(reply, length);
    EXPECT_EQ(parsed->kind, proto::ReplyKind::refused);
    EXPECT_NE(parsed->reason.find(c.reason), std::string::npos)
        << c.packet << ": " << parsed->reason;
  }
  ::close(raw);
  EXPECT_EQ(service.log().find("\nGranted open"), std::string::npos)
      << "a request's text never starts a line of the log:\n"
      << service.log();
  EXPECT_EQ(client->ask({proto::RequestKind::pointer, ""}, fd).kind, proto::ReplyKind::refused)
      << "no /dev/uinput here";
  // The client is still connected here, so this line can only come from the raw socket just
  // closed.
  EXPECT_TRUE(service.logs("Disconnected pid"));
  client.reset();
  EXPECT_EQ(service.stop(), 0) << service.log();
}

TEST_F(InputServiceHostTest, TheSessionGoingInactiveRevokesAndItsReturnIsTold) {
  logind->addSession("3", ::getuid(), "seat0", true);
  ServiceProcess service(dir);
  auto client = service.connect();
  ASSERT_NE(client, nullptr);
  Availability availability;
  client->setAvailabilityHandler(availability.handler());
  int fd = -1;
  EXPECT_EQ(
      client->ask({proto::RequestKind::open, "/dev/input/event999"}, fd).reason.find("session"),
      std::string::npos);

  logind->setActive("3", false);
  // The optional is compared with the bool itself: when no news comes in time it is empty, which
  // equals neither true nor false, so a timeout cannot pass for "unavailable".
  EXPECT_EQ(availability.nth(0, std::chrono::milliseconds(1000)), false) << "told within a second\n"
                                                                         << service.log();
  // Zero devices, because the open above was refused; the loss of the session is logged all the
  // same.
  EXPECT_NE(service.log().find("<5>Revoked 0 devices of " + me() +
                               ", session 3 on seat0): its session is no longer active"),
            std::string::npos)
      << service.log();
  // The same client asks again: losing the session takes the permission, not the connection.
  const proto::Reply refused = client->ask({proto::RequestKind::pointer, ""}, fd);
  EXPECT_NE(refused.reason.find("its session is not active on seat0"), std::string::npos)
      << refused.reason;

  logind->setActive("3", true);
  EXPECT_EQ(availability.nth(1, std::chrono::milliseconds(1000)), true) << service.log();
  EXPECT_EQ(
      client->ask({proto::RequestKind::open, "/dev/input/event999"}, fd).reason.find("session"),
      std::string::npos)
      << "served again";
  logind->setActive("3", true);  // told again while active: no news
  // That nothing comes can only be shown by waiting, so a passing run spends the whole 200 ms
  // here.
  EXPECT_EQ(availability.nth(2, std::chrono::milliseconds(200)), std::nullopt);
}

TEST_F(InputServiceHostTest, ThePeersThatGoAreForgottenAndTheServiceStopsCleanly) {
  logind->addSession("4", ::getuid(), "seat0", true);
  ServiceProcess service(dir);
  {
    auto first = service.connect();
    auto second = service.connect();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(service.logs("Connected: " + me() + ", session 4 on seat0), active"));
    first.reset();
    EXPECT_TRUE(service.logs("Disconnected " + me() + ", session 4 on seat0) (it has gone)"));
    // The second client is still connected, so the stop itself has to disconnect it. That gives
    // the line checked after the block, with another reason than the first client's.
    EXPECT_EQ(service.stop(), 0) << service.log();
  }
  EXPECT_NE(service.log().find("(the service stops); revoked 0 devices"), std::string::npos)
      << service.log();
}

TEST_F(InputServiceHostTest, AUserHoldsNoMoreThanEightConnections) {
  logind->addSession("5", ::getuid(), "seat0", true);
  ServiceProcess service(dir);
  std::vector<std::unique_ptr<InputServiceClient>> clients;
  // The ninth connect succeeds as well, since the kernel queues it before the service can judge
  // it. The refusal shows when that client first asks something.
  for (int i = 0; i < 9; ++i) clients.push_back(service.connect());
  int fd = -1;
  const proto::Reply ninth = clients.back()->ask({proto::RequestKind::pointer, ""}, fd);
  EXPECT_NE(ninth.reason.find("the input service has gone"), std::string::npos) << ninth.reason;
  EXPECT_NE(service.log().find("Refused a connection of pid " + std::to_string(::getpid()) +
                               " (uid " + std::to_string(::getuid()) + "): it holds 8 already"),
            std::string::npos)
      << service.log();
  clients.front().reset();
  // Waits until the service has noticed the departure; a connection made earlier could still be
  // counted as the ninth.
  EXPECT_TRUE(service.logs("(it has gone)"));
  // A reason that names uinput shows that the request got as far as the device, past the limit on
  // connections.
  EXPECT_NE(service.connect()->ask({proto::RequestKind::pointer, ""}, fd).reason.find("uinput"),
            std::string::npos)
      << "served once one went";
}

TEST_F(InputServiceHostTest, WithoutItsSocketTheServiceSaysHowItIsStarted) {
  ServiceProcess service(dir, false);
  // wait() and not stop(): the service has to give up by itself, and a SIGTERM could end it before
  // it has said why.
  EXPECT_EQ(service.wait(), 1);
  EXPECT_NE(service.log().find("start it through tavrin-inputd.socket"), std::string::npos)
      << service.log();
}

}  // namespace
}  // namespace tavrin::inputd::testing
