#pragma once

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Accessibility.h"

namespace tavrin::linux_os {

// The permission to intercept and post pointer events on Linux: the process may write
// /dev/uinput (to make the clones and the virtual pointer) and open every pointing device's event
// node (to grab it; the grab itself needs nothing more than an open file). Keyboards are never
// asked for. The shipped udev rule grants exactly this to the user logged in at the seat.
class InputPermission : public platform::Accessibility {
 public:
  // The rule's file name, and where an installed copy is looked for.
  static constexpr const char* kRuleFileName = "70-tavrin-input.rules";
  static constexpr const char* kInstalledRuleDirectories[] = {
      "/etc/udev/rules.d", "/usr/lib/udev/rules.d", "/lib/udev/rules.d"};

  // `pointingNodes` gives the event nodes to check; by default the pointing devices found under
  // /dev/input. `shippedRule` is this installation's copy of the rule, which the instructions
  // tell the user to install; none: not known, they name where an installation keeps it.
  explicit InputPermission(std::optional<std::string> shippedRule = std::nullopt);
  InputPermission(std::string uinputPath, std::vector<std::string> pointingNodes,
                  std::vector<std::string> ruleDirectories,
                  std::optional<std::string> shippedRule = std::nullopt);

  // The rule an installation keeps below its prefix ("lib/udev/rules.d/"), found from the
  // application's bundle there ("lib/tavrin/Tavrin.app"); none when it is not there (a build
  // tree).
  static std::optional<std::string> shippedRuleBeside(const std::string& applicationBundle);

  ~InputPermission() override;
  InputPermission(const InputPermission&) = delete;
  InputPermission& operator=(const InputPermission&) = delete;

  bool AXIsProcessTrusted() const override;
  // The rule's installation, on one line, where this installation's copy is known and the rule
  // is not installed yet.
  std::optional<std::string> grantCommand() const override;
  // A thread sleeps in inotify on the folders of /dev/uinput and the pointing devices' nodes
  // (permissions changed, a node came or went) and calls `changed` on each wake.
  bool watchTrust(std::function<void()> changed) override;
  void stopWatchingTrust() override;
  // No settings pane grants this: the permission window shows the instructions.
  std::optional<std::string> grantInstructions() const override { return instructions(); }
  // The text of the permission window: what is missing, what to install or which group to join,
  // and that a new login is needed.
  std::string instructions() const;

  bool canWriteUinput() const;
  // The pointing devices' nodes that cannot be opened.
  std::vector<std::string> unreadablePointingNodes() const;
  bool ruleInstalled() const;

  // Event nodes of pointing devices (relative pointers and touchpads, not keyboards), skipping
  // this program's own virtual devices.
  static std::vector<std::string> findPointingNodes();
  // One of those: a device the access rule grants, by udev's properties where it has them, else by
  // the same classification from the capabilities; never one of this program's own.
  static bool isPointingNode(const std::string& node);

 private:
  std::vector<std::string> pointingNodes() const;

  std::string uinputPath_ = "/dev/uinput";
  std::vector<std::string> pointingNodes_;
  bool findNodes_ = true;
  std::vector<std::string> ruleDirectories_;
  std::optional<std::string> shippedRule_;
  std::thread watcher_;
  int stopFd_ = -1;
};

}  // namespace tavrin::linux_os
