/*
 * Checks how the program decides that it may use the input devices, what it tells the user when it
 * may not, and how it learns of a change. PermissionFixture points at paths in a temporary
 * directory; a test creates files or a listening socket there and then asks a new InputPermission,
 * so the answer comes from what is on disk at that moment. The udev rules that ship with the
 * program are read as text and checked for their order. The last test uses a second thread to show
 * that the node check waits for udevMutex, and a nested call to show that it can run under it.
 */
#include "Platform/linux/input/InputPermission.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "Platform/linux/input/UdevMutex.h"
#include "tests/linux/LinuxTestSupport.h"

namespace tavrin::linux_os::testing {
namespace {

// Only the units directory exists at first. The device nodes, the socket and the unit file are
// bare paths until a test makes them, so what a test leaves out is what is missing.
struct PermissionFixture {
  TempDirectory dir;
  std::string uinput = dir / "uinput";
  std::string pad = dir / "event3";
  std::string socket = dir / "tavrin-inputd.socket";
  std::string units = dir / "system";

  PermissionFixture() { std::filesystem::create_directory(units); }
  void make(const std::string& path) { std::ofstream(path) << ""; }
  void installService() { make(units + "/tavrin-inputd.socket"); }
  // A listening socket where the service's is: what systemd holds for it once it is enabled.
  int listen() {
    // Nothing calls accept on this socket: a client's connect completes from the backlog, so no
    // thread has to answer. The caller owns the descriptor and closes it.
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket.c_str());
    EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(fd, 4), 0);
    return fd;
  }
  // A new object for each question, so that no answer can rest on what an earlier one found.
  InputPermission permission() { return InputPermission(uinput, {pad}, socket, {units}); }
};

TEST(InputPermission, TrustedWhenTheServiceAnswersOrWithUinputAndEveryPointingDevice) {
  struct Case {
    const char* name;
    bool service;
    bool uinput;
    bool pad;
    bool trusted;
  };
  const Case cases[] = {
      {"the service alone", true, false, false, true},
      {"both devices, no service", false, true, true, true},
      {"no uinput", false, false, true, false},
      {"pointing device unreadable", false, true, false, false},
  };
  for (const Case& c : cases) {
    PermissionFixture f;
    // The socket must stay open while the question is asked; -1 marks a case without the service.
    const int listening = c.service ? f.listen() : -1;
    if (c.uinput) f.make(f.uinput);
    if (c.pad) f.make(f.pad);
    EXPECT_EQ(f.permission().AXIsProcessTrusted(), c.trusted) << c.name;
    if (listening >= 0) ::close(listening);
  }
}

TEST(InputPermission, TheWindowSaysHowToSwitchTheServiceOnAndNothingOfLoggingOut) {
  PermissionFixture f;
  f.make(f.pad);
  const std::string notInstalled = f.permission().instructions();
  EXPECT_NE(notInstalled.find("tavrin-inputd.service"), std::string::npos) << notInstalled;
  EXPECT_NE(notInstalled.find("sudo systemctl enable --now tavrin-inputd.socket"),
            std::string::npos)
      << notInstalled;
  EXPECT_NE(notInstalled.find("cannot write " + f.uinput), std::string::npos) << notInstalled;
  EXPECT_NE(notInstalled.find("never a keyboard"), std::string::npos) << notInstalled;
  EXPECT_EQ(f.permission().grantCommand(), std::nullopt) << "no unit to switch on";

  // The unit file alone moves the state from not installed to not switched on: nothing listens
  // yet, so the command is now offered.
  f.installService();
  const std::string installed = f.permission().instructions();
  EXPECT_NE(installed.find("not switched on"), std::string::npos) << installed;
  EXPECT_EQ(f.permission().grantCommand(), "sudo systemctl enable --now tavrin-inputd.socket");
  // The search is for the bare letters, so a word or a path in the text that contains them fails
  // too, and the text includes the temporary directory's path.
  for (const std::string& text : {notInstalled, installed}) {
    EXPECT_EQ(text.find("log"), std::string::npos) << "no log-out or log-in: " << text;
  }

  // uinput is still missing here, so the access reported below comes from the service alone.
  const int listening = f.listen();
  EXPECT_EQ(f.permission().grantCommand(), std::nullopt) << "nothing to run once it answers";
  EXPECT_EQ(f.permission().instructions(), "Tavrin has the access it needs.");
  ::close(listening);
}

// The permission window sleeps until a node's permissions change: no timer.
TEST(InputPermission, WatchingWakesWhenANodesPermissionsChange) {
  PermissionFixture f;
  f.make(f.uinput);
  f.make(f.pad);
  InputPermission permission = f.permission();
  std::mutex mutex;
  std::condition_variable woken;
  int wakes = 0;
  ASSERT_TRUE(permission.watchTrust([&] {
    std::lock_guard lock(mutex);
    ++wakes;
    woken.notify_all();
  }));
  std::filesystem::permissions(f.pad, std::filesystem::perms::owner_read);
  // The wake may come before this lock is taken. The count, checked before the wait sleeps, keeps
  // it from being lost.
  std::unique_lock lock(mutex);
  EXPECT_TRUE(woken.wait_for(lock, std::chrono::seconds(10), [&] { return wakes > 0; }));
  // The callback takes this mutex, so it is let go before the watch is stopped: a call still under
  // way can then finish.
  lock.unlock();
  permission.stopWatchingTrust();
  // Read without the mutex, which is sound only if no callback runs once the stop has returned.
  const int afterStop = wakes;
  std::filesystem::permissions(f.pad, std::filesystem::perms::owner_all);
  permission.stopWatchingTrust();  // twice: nothing
  EXPECT_EQ(wakes, afterStop) << "no call after the watch ended";
}

TEST(InputPermission, TheShippedRuleGrantsPointingDevicesButNeverUinputNorKeyboards) {
  const std::filesystem::path rule =
      std::filesystem::path(TAVRIN_SOURCE_DIR) / "Platform/linux/udev/70-tavrin-input.rules";
  std::ifstream file(rule);
  ASSERT_TRUE(file.good());
  std::string line;
  std::vector<std::string> rules;
  while (std::getline(file, line)) {
    if (!line.empty() && line[0] != '#') rules.push_back(line);
  }
  ASSERT_GE(rules.size(), 3u);
  for (const std::string& rule : rules) {
    EXPECT_EQ(rule.find("uinput"), std::string::npos) << "uinput is the service's alone: " << rule;
  }
  // Keyboards leave the rule before any grant to an event node.
  std::size_t keyboardExit = rules.size();
  // Starting at rules.size() means no exit found yet, so a grant that comes too early fails. With
  // five rules, a grant at index 1 and the exit at 3, the check is 1 > 5.
  for (std::size_t i = 0; i < rules.size(); ++i) {
    if (rules[i].find("ID_INPUT_KEYBOARD}==\"1\"") != std::string::npos &&
        rules[i].find("GOTO") != std::string::npos) {
      keyboardExit = std::min(keyboardExit, i);
    }
    if (rules[i].find("KERNEL==\"event*\"") != std::string::npos &&
        rules[i].find("uaccess") != std::string::npos) {
      EXPECT_GT(i, keyboardExit) << rules[i];
      EXPECT_TRUE(rules[i].find("ID_INPUT_TOUCHPAD") != std::string::npos ||
                  rules[i].find("ID_INPUT_MOUSE") != std::string::npos)
          << rules[i];
    }
  }
  EXPECT_LT(keyboardExit, rules.size());
}

// The check runs on the reader thread (each open through the service) and under discovery's
// lock (discovery's opener): its calls into libudev take the process's udev lock, which nests.
TEST(InputPermission, ThePointingNodeCheckTakesTheUdevLockAndNestsUnderIt) {
  const std::string node = "/dev/input/event4095";
  {
    // The check takes the same lock again on this thread; a mutex that does not nest would hang
    // here.
    std::lock_guard held(udevMutex());
    EXPECT_FALSE(InputPermission::isPointingNode(node)) << "no such node";
  }
  std::unique_lock held(udevMutex());
  // It must be a thread of its own: run on this one, the check would nest under the lock and not
  // wait.
  auto checked = std::async(std::launch::async, [&] { return InputPermission::refusalOf(node); });
  // Held here, the lock keeps the check from libudev: it cannot end before the lock is let go.
  EXPECT_EQ(checked.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  // Reached even when the expectation above fails. Leaving the test early would destroy the future
  // first, which waits for a check that waits for this lock.
  held.unlock();
  EXPECT_FALSE(checked.get().empty());
}

}  // namespace
}  // namespace tavrin::linux_os::testing
