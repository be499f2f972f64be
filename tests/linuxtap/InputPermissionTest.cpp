#include "Platform/linux/input/InputPermission.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "tests/linux/LinuxTestSupport.h"

namespace tavrin::linux_os::testing {
namespace {

struct PermissionFixture {
  TempDirectory dir;
  std::string uinput = dir / "uinput";
  std::string pad = dir / "event3";
  std::string rules = dir / "rules.d";

  PermissionFixture() { std::filesystem::create_directory(rules); }
  void make(const std::string& path) { std::ofstream(path) << ""; }
  InputPermission permission() { return InputPermission(uinput, {pad}, {rules}); }
};

TEST(InputPermission, TrustedOnlyWithUinputWritableAndEveryPointingDeviceReadable) {
  struct Case {
    const char* name;
    bool uinput;
    bool pad;
    bool trusted;
  };
  const Case cases[] = {
      {"both", true, true, true},
      {"no uinput", false, true, false},
      {"pointing device unreadable", true, false, false},
  };
  for (const Case& c : cases) {
    PermissionFixture f;
    if (c.uinput) f.make(f.uinput);
    if (c.pad) f.make(f.pad);
    EXPECT_EQ(f.permission().AXIsProcessTrusted(), c.trusted) << c.name;
  }
}

TEST(InputPermission, TheWindowSaysWhatToInstallOrThatANewLoginIsNeeded) {
  PermissionFixture f;
  f.make(f.pad);
  const std::string missingRule = f.permission().instructions();
  EXPECT_NE(missingRule.find(f.uinput), std::string::npos) << missingRule;
  EXPECT_NE(missingRule.find("cannot write"), std::string::npos) << missingRule;
  EXPECT_NE(missingRule.find("Platform/linux/udev/"), std::string::npos)
      << "no copy known: where the sources keep it\n"
      << missingRule;
  EXPECT_EQ(f.permission().grantCommand(), std::nullopt) << "no command for an unknown path";
  EXPECT_NE(missingRule.find("log out and log in again"), std::string::npos) << missingRule;
  EXPECT_NE(missingRule.find("never keyboards"), std::string::npos) << missingRule;
  EXPECT_NE(missingRule.find("usermod -aG input"), std::string::npos) << missingRule;

  const std::string shipped = f.dir / "lib/udev/rules.d/70-tavrin-input.rules";
  const InputPermission fromCopy(f.uinput, {f.pad}, {f.rules}, shipped);
  EXPECT_EQ(fromCopy.grantCommand(),
            "sudo install -m 644 " + shipped +
                " /etc/udev/rules.d/ && sudo udevadm control --reload-rules && sudo udevadm "
                "trigger")
      << "this installation's own copy, on one line";
  EXPECT_EQ(fromCopy.instructions().find("PREFIX"), std::string::npos) << fromCopy.instructions();
  EXPECT_EQ(fromCopy.grantCommand()->find('\n'), std::string::npos);

  f.make(f.rules + "/70-tavrin-input.rules");
  const std::string installed = f.permission().instructions();
  EXPECT_NE(installed.find("The access rule is installed. Log out and log in again"),
            std::string::npos)
      << installed;
  EXPECT_EQ(InputPermission(f.uinput, {f.pad}, {f.rules}, shipped).grantCommand(), std::nullopt)
      << "nothing to run where the rule is installed";
}

// The permission window sleeps until a node's permissions change: no timer.
TEST(InputPermission, WatchingWakesWhenANodesPermissionsChange) {
  PermissionFixture f;
  f.make(f.uinput);
  f.make(f.pad);
  InputPermission permission = InputPermission(f.uinput, {f.pad}, {f.rules});
  std::mutex mutex;
  std::condition_variable woken;
  int wakes = 0;
  ASSERT_TRUE(permission.watchTrust([&] {
    std::lock_guard lock(mutex);
    ++wakes;
    woken.notify_all();
  }));
  std::filesystem::permissions(f.pad, std::filesystem::perms::owner_read);
  std::unique_lock lock(mutex);
  EXPECT_TRUE(woken.wait_for(lock, std::chrono::seconds(10), [&] { return wakes > 0; }));
  lock.unlock();
  permission.stopWatchingTrust();
  const int afterStop = wakes;
  std::filesystem::permissions(f.pad, std::filesystem::perms::owner_all);
  permission.stopWatchingTrust();  // twice: nothing
  EXPECT_EQ(wakes, afterStop) << "no call after the watch ended";
}

TEST(InputPermission, TheShippedRuleIsFoundBelowTheInstallationsPrefix) {
  TempDirectory prefix;
  const std::string bundle = prefix / "lib/tavrin/Tavrin.app";
  std::filesystem::create_directories(bundle);
  EXPECT_EQ(InputPermission::shippedRuleBeside(bundle), std::nullopt) << "not installed there";
  std::filesystem::create_directories(prefix / "lib/udev/rules.d");
  const std::string rule = prefix / "lib/udev/rules.d/70-tavrin-input.rules";
  std::ofstream(rule) << "";
  EXPECT_EQ(InputPermission::shippedRuleBeside(bundle), rule);
}

TEST(InputPermission, TheShippedRuleGrantsUinputAndPointingDevicesButNeverKeyboards) {
  const std::filesystem::path rule =
      std::filesystem::path(TAVRIN_SOURCE_DIR) / "Platform/linux/udev/70-tavrin-input.rules";
  std::ifstream file(rule);
  ASSERT_TRUE(file.good());
  std::string line;
  std::vector<std::string> rules;
  while (std::getline(file, line)) {
    if (!line.empty() && line[0] != '#') rules.push_back(line);
  }
  ASSERT_GE(rules.size(), 4u);
  EXPECT_NE(rules[0].find("KERNEL==\"uinput\""), std::string::npos);
  EXPECT_NE(rules[0].find("TAG+=\"uaccess\""), std::string::npos);
  // Keyboards leave the rule before any grant to an event node.
  std::size_t keyboardExit = rules.size();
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

}  // namespace
}  // namespace tavrin::linux_os::testing
