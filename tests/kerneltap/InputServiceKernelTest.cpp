// Runs inside a qemu guest (scripts/qemu-guest-test.sh): the program as an ordinary user, the
// input service as root started as its socket unit starts it, and a stand-in login manager on a
// private system bus saying whose session is active. The program's side is this binary again,
// run through setpriv ("as-program" and a role), told what to do on its standard input and
// answering on its output.
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <systemd/sd-bus.h>

#include <iostream>

#include "tests/kerneltap/GuestServices.h"
#include "tests/support/StandInLogind.h"

namespace tavrin::linux_os::kernel {
namespace {

using guest::GuestDevice;

constexpr const char* kActiveSession = "1";
constexpr uid_t kInactiveUid = 1001;  // a user whose session is in the background
constexpr const char* kInactiveSession = "2";

// The guest's services for the whole run: the bus, the journal and the login manager.
class GuestSystem : public ::testing::Environment {
 public:
  void SetUp() override {
    std::ofstream users("/etc/passwd", std::ios::app);
    for (const uid_t uid : {kOrdinaryUid, kInactiveUid})
      users << "user" << uid << ":x:" << uid << ":" << uid << "::/tmp:/bin/sh\n";
    users.close();
    journal.emplace();
    bus.emplace();
    ASSERT_TRUE(bus->ready()) << "the private system bus did not start";
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", PrivateSystemBus::address().c_str(), 1);
    logind.emplace(PrivateSystemBus::address());
    ASSERT_TRUE(logind->named()) << "the stand-in did not get org.freedesktop.login1";
    logind->addSession(kActiveSession, kOrdinaryUid, "seat0", true);
    logind->addSession(kInactiveSession, kInactiveUid, "seat0", false);
  }
  void TearDown() override {
    logind.reset();
    bus.reset();
    journal.reset();
  }
  std::optional<StandInJournal> journal;
  std::optional<PrivateSystemBus> bus;
  std::optional<test::StandInLogind> logind;
};
GuestSystem* guestSystem = nullptr;

// This binary as an ordinary user's process in the given role.
GuestProcess::Options programAs(uid_t uid, const std::string& role) {
  return {.argv = asOrdinaryUser(uid, {"/test-program", "as-program", role}),
          .prefix = "program(" + std::to_string(uid) + "): "};
}

// The process an ordinary user runs holds nothing of its own: no capability, no input node,
// no uinput; and the login manager it asks knows its session, active or not. Whatever the
// program holds later came through the service.
TEST(InputServiceKernel, AnOrdinaryUserHasNoDeviceOfItsOwn) {
  auto keyboard = GuestDevice::keyboard("Tavrin service keyboard");
  auto pad = GuestDevice::clickpad({.name = "Tavrin service clickpad"});
  ASSERT_FALSE(findNode("Tavrin service keyboard").empty() ||
               findNode("Tavrin service clickpad").empty());
  for (const auto& [uid, session, active] : {std::tuple{kOrdinaryUid, kActiveSession, "1"},
                                             std::tuple{kInactiveUid, kInactiveSession, "0"}}) {
    GuestProcess program(programAs(uid, "whoami"));
    ASSERT_TRUE(program.waitForExit(20));
    EXPECT_EQ(program.status(), 0);
    Lines& said = program.lines();
    EXPECT_TRUE(said.waitFor({"uid " + std::to_string(uid) + " " + std::to_string(uid)}));
    EXPECT_TRUE(said.waitFor({"capabilities 0000000000000000 0000000000000000"}));
    EXPECT_TRUE(said.waitFor({"uinput EACCES"}));
    EXPECT_TRUE(said.waitFor({"input nodes opened 0 of"}));
    EXPECT_TRUE(said.waitFor(
        {"session " + test::StandInLogind::sessionPath(session) + " active " + active}));
  }
}

// The roles of the program's side.

// Its ids, capabilities, what it can open and what the login manager says of it.
int whoami() {
  std::cout << "uid " << ::getuid() << " " << ::geteuid() << "\n";
  std::ifstream status("/proc/self/status");
  std::string line, effective, bounding;
  while (std::getline(status, line)) {
    if (line.rfind("CapEff:", 0) == 0) effective = line.substr(line.find_first_not_of(" \t", 7));
    if (line.rfind("CapBnd:", 0) == 0) bounding = line.substr(line.find_first_not_of(" \t", 7));
  }
  std::cout << "capabilities " << effective << " " << bounding << "\n";
  const int uinput = ::open("/dev/uinput", O_RDWR | O_CLOEXEC);
  std::cout << "uinput "
            << (uinput >= 0       ? "opened"
                : errno == EACCES ? "EACCES"
                                  : std::strerror(errno))
            << "\n";
  int opened = 0;
  const std::vector<std::string> nodes = KeyboardModifiers::eventNodes();
  for (const std::string& node : nodes) {
    const int fd = ::open(node.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) ++opened;
  }
  std::cout << "input nodes opened " << opened << " of " << nodes.size() << "\n";
  sd_bus* bus = nullptr;
  sd_bus_message* reply = nullptr;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  const char* path = nullptr;
  int active = -1;
  if (::sd_bus_open_system(&bus) >= 0 &&
      ::sd_bus_call_method(bus, "org.freedesktop.login1", "/org/freedesktop/login1",
                           "org.freedesktop.login1.Manager", "GetSessionByPID", &error, &reply, "u",
                           static_cast<std::uint32_t>(::getpid())) >= 0 &&
      ::sd_bus_message_read(reply, "o", &path) >= 0) {
    ::sd_bus_get_property_trivial(bus, "org.freedesktop.login1", path,
                                  "org.freedesktop.login1.Session", "Active", &error, 'b', &active);
  }
  std::cout << "session "
            << (path != nullptr            ? path
                : error.message != nullptr ? error.message
                                           : "none")
            << " active " << active << "\n";
  ::sd_bus_message_unref(reply);
  ::sd_bus_error_free(&error);
  ::sd_bus_flush_close_unref(bus);
  std::cout.flush();
  return 0;
}

int runAsProgram(const std::string& role) {
  if (role == "whoami") return whoami();
  std::cerr << "unknown role " << role << "\n";
  return 2;
}

}  // namespace
}  // namespace tavrin::linux_os::kernel

int main(int argc, char** argv) {
  using namespace tavrin::linux_os::kernel;
  if (argc == 3 && std::string(argv[1]) == "as-program") return runAsProgram(argv[2]);
  ::testing::InitGoogleTest(&argc, argv);
  guestSystem = new GuestSystem;
  ::testing::AddGlobalTestEnvironment(guestSystem);
  return RUN_ALL_TESTS();
}
